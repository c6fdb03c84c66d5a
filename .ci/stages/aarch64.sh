#!/usr/bin/env bash
# CI's aarch64 stage: aarch64: cross-built, the NEON kernel, tests under qemu-aarch64.
# Run alone: bash .ci/stages/aarch64.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_aarch64() {
    step "aarch64: cross-built, the NEON kernel, tests under qemu-aarch64"
    cmake --workflow --preset aarch64
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_aarch64
fi
