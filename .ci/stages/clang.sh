#!/usr/bin/env bash
# CI's clang stage: clang++, warnings as errors.
# Run alone: bash .ci/stages/clang.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_clang() {
    step "clang++, warnings as errors"
    cmake --workflow --preset clang
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_clang
fi
