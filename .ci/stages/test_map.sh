#!/usr/bin/env bash
# CI's test_map stage: CONTRIBUTING.md names every test file, and only files that are there.
# Run alone: bash .ci/stages/test_map.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_test_map() {
    step "CONTRIBUTING.md names every test file, and only files that are there"
    .ci/check-test-map
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_test_map
fi
