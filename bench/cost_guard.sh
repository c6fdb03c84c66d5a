#!/usr/bin/env bash
# The cost guard: instructions counted by callgrind, which the machine's
# load does not change, for the release and the portable program on a few
# fixed inputs, each against its budget in bench/cost_budgets.txt. A
# mistake that changes no byte but multiplies a cost (a search that scans
# again, a bound that lets the anchor search run on every byte) fails here
# and nowhere else.
#
#   bench/cost_guard.sh                  builds both programs and checks them
#   bench/cost_guard.sh --update         writes the budgets again: each
#                                        count, with the margin added
#   bench/cost_guard.sh --program BUILD=P
#                                        checks the program P against the
#                                        budgets of BUILD (release or
#                                        portable), again for the other
#                                        (the mutation script's step)
#
# Needs valgrind. The counts are those of an x86-64 CPU with AVX2, where
# the release program takes the AVX2 kernel and the C library its AVX2
# string functions; on another CPU the guard says so and checks nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
budgets=$here/bench/cost_budgets.txt
# A count may grow by this much before it fails: a build with another
# compiler's version moves counts by a few percent, a mistake that matters
# by far more.
margin=1.25
update=false
declare -A given=()
while [ $# -gt 0 ]; do
    case $1 in
        --update) update=true ;;
        --program)
            [[ ${2:-} == @(release|portable)=?* ]] || { echo "bench/cost_guard.sh: --program needs release=PATH or portable=PATH" >&2; exit 2; }
            given[${2%%=*}]=${2#*=}
            shift ;;
        *) echo "bench/cost_guard.sh: unknown argument $1 (--update, --program PATH)" >&2; exit 2 ;;
    esac
    shift
done

command -v valgrind > /dev/null || { echo "bench/cost_guard.sh: valgrind is missing (Debian: apt-get install valgrind)" >&2; exit 1; }
if [ "$(uname -m)" != x86_64 ] || ! grep -qw avx2 /proc/cpuinfo; then
    echo "bench/cost_guard.sh: the budgets are for x86-64 with AVX2, which this machine is not: nothing checked"
    exit 0
fi

cmake --workflow --preset bench > /dev/null
make_stream=$here/build/bench/bench/make_stream
declare -A programs
if [ ${#given[@]} -gt 0 ]; then
    for build in "${!given[@]}"; do programs[$build]=${given[$build]}; done
else
    cmake --workflow --preset release-portable > /dev/null
    programs[release]=$here/build/bench/diagfilter
    programs[portable]=$here/build/release-portable/diagfilter
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-cost-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The inputs: 4 MiB of each kind of stream, with the sets that make each
# kind costly, and 2 KB for the start-up with 50 patterns.
fifty=$(for n in $(seq 800 849); do printf 'EDC%04d ' "$n"; done)
suffixes=(rr ount _init Size ab ptr Handler x _t Table)
first_bytes=""
i=0
for c in {A..Z} {a..x}; do first_bytes+="$c${suffixes[i % 10]} "; i=$((i + 1)); done
dozen="SOM EDC3210 EDC0413 src/net/ lib/parse loop never truncation prototype referenced"
dozen_texts="EDC0811 EDC0805 somInitializeClass ${dozen#SOM }"
# shellcheck disable=SC2086  # the texts are words
{
    "$make_stream" 4M 1 > "$work/compiler"
    "$make_stream" --kind=lines 4M 1 > "$work/lines"
    "$make_stream" --kind=no-newline 4M 1 > "$work/no-newline"
    "$make_stream" --kind=near-miss 4M 1 $first_bytes > "$work/near-miss-first-bytes"
    "$make_stream" --kind=near-miss 4M 1 $fifty > "$work/near-miss-fifty"
    "$make_stream" --kind=silenced 4M 1 $dozen_texts > "$work/silenced-dozen"
    "$make_stream" 2K 1 > "$work/start"
}
declare -A inputs=(
    [compiler/som]="compiler|SOM"
    [compiler/fifty]="compiler|$fifty"
    [lines/short]="lines|SOM e"
    [no-newline/som]="no-newline|SOM"
    [near-miss/first-bytes]="near-miss-first-bytes|$first_bytes"
    [near-miss/fifty]="near-miss-fifty|$fifty"
    [silenced/dozen]="silenced-dozen|$dozen"
    [start/fifty]="start|$fifty"
)

count() {  # program, stream, arguments...: the instructions of one run
    local program=$1 stream=$2
    shift 2
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" - "$@" < "$work/$stream" > /dev/null \
        2> "$work/callgrind" || true
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/callgrind"
}

failed=0
new_budgets=()
for build in $(printf '%s\n' "${!programs[@]}" | sort); do
    for name in $(printf '%s\n' "${!inputs[@]}" | sort); do
        stream=${inputs[$name]%%|*}
        # shellcheck disable=SC2086  # the arguments are words
        counted=$(count "${programs[$build]}" "$stream" ${inputs[$name]#*|})
        [ -n "$counted" ] || { echo "bench/cost_guard.sh: callgrind counted nothing for $build $name" >&2; cat "$work/callgrind" >&2; exit 1; }
        if $update; then
            new_budgets+=("$build $name $(awk -v n="$counted" -v m="$margin" 'BEGIN { printf "%.0f", n * m }')")
            printf '%-9s %-22s %12d\n' "$build" "$name" "$counted"
            continue
        fi
        budget=$(awk -v b="$build" -v n="$name" '$1 == b && $2 == n { print $3 }' "$budgets")
        [ -n "$budget" ] || { echo "bench/cost_guard.sh: no budget for $build $name in $budgets" >&2; exit 1; }
        share=$(awk -v c="$counted" -v b="$budget" 'BEGIN { printf "%.2f", c / b }')
        if [ "$counted" -gt "$budget" ]; then
            verdict="OVER its budget"
            failed=1
        else
            verdict="within"
        fi
        printf '%-9s %-22s %12d of %12d (%s) %s\n' "$build" "$name" "$counted" "$budget" "$share" "$verdict"
    done
done
if $update; then
    {
        echo "# Instruction budgets of bench/cost_guard.sh: build, input, instructions"
        echo "# (callgrind's count, x86-64 with AVX2, with a margin of ${margin}x)."
        printf '%s\n' "${new_budgets[@]}"
    } > "$budgets"
    echo "written: $budgets"
fi
[ "$failed" = 0 ] || echo "A cost is over its budget: a change made the program do more work for the same bytes." >&2
exit "$failed"
