#!/usr/bin/env bash
# CI's scale stage: 4 GiB through the filter.
# Run alone: bash .ci/stages/scale.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_scale() {
    step "4 GiB through the filter"
    cmake --preset test > /dev/null
    cmake --build --preset test
    ctest --preset scale
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_scale
fi
