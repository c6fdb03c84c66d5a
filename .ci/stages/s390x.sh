#!/usr/bin/env bash
# CI's s390x stage: s390x, big-endian: cross-built, tests under qemu-s390x.
# Run alone: bash .ci/stages/s390x.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_s390x() {
    step "s390x, big-endian: cross-built, tests under qemu-s390x"
    cmake --workflow --preset s390x
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_s390x
fi
