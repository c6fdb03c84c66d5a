#!/usr/bin/env bash
# CI's windows stage: Windows: cross-built with mingw-w64, tests under Wine.
# Run alone: bash .ci/stages/windows.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_windows() {
    step "Windows: cross-built with mingw-w64, tests under Wine"
    start_wine
    cmake --workflow --preset mingw
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_windows
fi
