#!/usr/bin/env bash
# CI's sanitize stage: AddressSanitizer and UndefinedBehaviorSanitizer.
# Run alone: bash .ci/stages/sanitize.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_sanitize() {
    step "AddressSanitizer and UndefinedBehaviorSanitizer"
    cmake --workflow --preset sanitize
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_sanitize
fi
