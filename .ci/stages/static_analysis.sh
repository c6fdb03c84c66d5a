#!/usr/bin/env bash
# CI's static_analysis stage: static analysis of src/.
# Run alone: bash .ci/stages/static_analysis.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_static_analysis() {
    step "Static analysis of src/"
    [ -f build/test/compile_commands.json ] || cmake --preset test > /dev/null
    .ci/static-analysis
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_static_analysis
fi
