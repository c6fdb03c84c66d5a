#!/usr/bin/env bash
# CI's portable stage: the portable search alone: x86-64 built without kernels.
# Run alone: bash .ci/stages/portable.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_portable() {
    step "The portable search alone: x86-64 built without kernels"
    cmake --workflow --preset portable
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_portable
fi
