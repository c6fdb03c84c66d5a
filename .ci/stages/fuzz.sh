#!/usr/bin/env bash
# CI's fuzz stage: fuzzing the pump against the reference: 30000 inputs from a fixed seed.
# Run alone: bash .ci/stages/fuzz.sh (the tools that .ci/stages/packages.sh
# installs must be there).

stage_fuzz() {
    step "Fuzzing the pump against the reference: 30000 inputs from a fixed seed"
    cmake --workflow --preset fuzz
    findings=$(scratch_dir)
    # A fixed seed, so that what fails here fails the same way on any machine;
    # longer, random runs are for developers (README). The time limit only
    # keeps a hang from holding CI: a run that stops at it has not made its
    # 30000 runs, and fails. Reading its own findings back in, once a second,
    # would run inputs at times that depend on the machine's speed, so it is
    # off; the count is still taken as at least 30000, not exactly, since
    # libFuzzer may run one input more before it looks at the count.
    if ! build/fuzz/tests/fuzz_pump -seed=1 -runs=30000 -max_total_time=1200 -reload=0 -max_len=8192 -dict=tests/filter/fuzz.dict \
            -artifact_prefix="$findings/" "$findings" tests/filter/fuzz_corpus 2> "$findings/log"; then
        tail -n 30 "$findings/log" >&2
        echo "The fuzzer found an input on which the pump and the reference differ:" >&2
        ls "$findings"/crash-* >&2 || true
        fail "copy it into tests/filter/fuzz_corpus/ so that the unit tests replay it, and fix the pump"
    fi
    tail -n 3 "$findings/log"
    runs=$(sed -n 's/^Done \([0-9][0-9]*\) runs.*/\1/p' "$findings/log" | tail -n 1)
    [ -n "$runs" ] && [ "$runs" -ge 30000 ] || fail "the fuzzer stopped after ${runs:-an unknown number of} runs, before its 30000"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/../lib.sh"
    stage_fuzz
fi
