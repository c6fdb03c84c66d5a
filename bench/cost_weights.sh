#!/usr/bin/env bash
# Measures the weights of the cost model that chooses what the pump looks
# for (src/filter/candidates.cpp), and prints them as the constants there stand:
# the pump's instructions (callgrind, counting inside pump() alone) looking
# for the patterns and for the marker, on real compiler output
# (bench/real_output.sh) and on bench/make_stream's streams, with several
# lists, fitted by least squares to what the model counts of each way
# (bench/cost_probe). The lists and streams are chosen so that lines,
# occurrences and lines without a warning vary apart: a one-byte text stands many times
# in a line, a dozen mixed texts stand outside warnings. Instruction counts
# do not depend on the machine's load, so the same build gives the same
# weights.
#
#   bench/cost_weights.sh            needs valgrind
#   SIZE=16M bench/cost_weights.sh   streams of another size (default 8M)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
size=${SIZE:-8M}
command -v valgrind > /dev/null || { echo "cost_weights.sh: valgrind is missing (Debian: apt-get install valgrind)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-weights-XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --workflow --preset bench > /dev/null
probe=$here/build/bench/bench/cost_probe
make_stream=$here/build/bench/bench/make_stream

som="EDC0811 EDC0805 somInitializeClass"
fifty=$(for n in $(seq 800 849); do printf 'EDC%04d ' "$n"; done)
dozen="EDC3210 EDC0413 src/net/ lib/parse loop never truncation prototype referenced"
top3=$("$here/bench/real_output.sh" numbers 3 | tr '\n' ' ')
thirty="$("$here/bench/real_output.sh" numbers 30 | tr '\n' ' ') googletest/include/ googlemock/include/"

"$here/bench/real_output.sh" stream "$size" > "$work/real"
"$make_stream" --kind=lines "$size" > "$work/lines"
# shellcheck disable=SC2086
"$make_stream" --kind=silenced "$size" 1 $som > "$work/silenced"
# shellcheck disable=SC2086
"$make_stream" --kind=near-miss "$size" 1 $fifty > "$work/near-miss"

# STREAM, then the list as diagfilter takes it.
measure() {
    local stream=$1 way counts instructions
    shift
    for way in patterns marker; do
        counts=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='pump(*' \
                     "$probe" "$way" "$work/$stream" "$@" 2> "$work/valgrind")
        instructions=$(sed -n 's/.*Collected : //p' "$work/valgrind")
        echo "$way $counts $instructions" | tee -a "$work/measures" >&2
    done
}

# shellcheck disable=SC2086  # the lists are words
{
    measure real SOM
    measure real $top3
    measure real $thirty
    measure lines SOM
    measure lines $fifty
    measure lines SOM $dozen
    measure lines SOM e
    measure silenced SOM
    measure silenced SOM $dozen
    measure near-miss $fifty
    measure near-miss SOM e
    measure near-miss SOM
    measure near-miss SOM $dozen
    measure lines $thirty
}
echo "// bench/cost_weights.sh, streams of $size:"
"$probe" fit < "$work/measures"
