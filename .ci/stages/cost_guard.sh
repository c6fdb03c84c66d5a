#!/usr/bin/env bash
# CI's cost_guard stage: the cost guard: instruction counts on fixed inputs against their budgets.
# Run alone: bash .ci/stages/cost_guard.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_cost_guard() {
    step "The cost guard: instruction counts on fixed inputs against their budgets"
    bash bench/cost_guard.sh
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_cost_guard
fi
