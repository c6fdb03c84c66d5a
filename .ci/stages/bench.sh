#!/usr/bin/env bash
# CI's bench stage: the benchmark, a short run: every step runs to its end.
# Run alone: bash .ci/stages/bench.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_bench() {
    step "The benchmark, a short run: every step runs to its end"
    RUNS=2 START_RUNS=5 SIZE=32M bench/run.sh
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_bench
fi
