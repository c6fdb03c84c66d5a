#!/usr/bin/env bash
# CI's tests stage: the README's test line.
# Run alone: bash .ci/stages/tests.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_tests() {
    step "The README's test line"
    cmake --workflow --preset test
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_tests
fi
