#!/usr/bin/env bash
# The targets against a bare copier, for one diagfilter or several side by
# side (another commit's build, say), all in one run: the benchmark stream
# with SOM into a pipe, and real compiler output behind `cat |` with SOM and
# with the thirty numbers; beside them the copier and the copier on two
# threads (bench/overlap_copier.cpp), each bare and with --work, which asks
# whether a second thread would hide work behind the writes.
#
#   bench/against_copier.sh [DIAGFILTER...]   default: build/bench/diagfilter
#   ROUNDS=3 RUNS=20 bench/against_copier.sh  (defaults 3 and 15)
#   SIZE=64M bench/against_copier.sh          smaller streams (default 256M)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/medians.sh
. "$here/bench/medians.sh"
runs=${RUNS:-15}
export ROUNDS=${ROUNDS:-3}
size=${SIZE:-256M}
command -v hyperfine > /dev/null || { echo "bench/against_copier.sh: hyperfine is missing (Debian: apt-get install hyperfine)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-copier-XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --workflow --preset bench > /dev/null
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$here/build/bench/diagfilter")
tools=$here/build/bench/bench
"$tools/make_stream" "$size" > "$work/stream"
"$here/bench/real_output.sh" stream "$size" > "$work/real"
thirty="$("$here/bench/real_output.sh" numbers 30 | tr '\n' ' ')googletest/include/ googlemock/include/"

declare -A commands=(
    [copier]="$tools/copier < $work/stream | cat > /dev/null"
    [copier_work]="$tools/copier --work < $work/stream | cat > /dev/null"
    [two_threads]="$tools/overlap_copier < $work/stream | cat > /dev/null"
    [two_threads_work]="$tools/overlap_copier --work < $work/stream | cat > /dev/null"
    [pipe_copier]="cat < $work/real | $tools/copier | cat > /dev/null"
)
order=(copier copier_work two_threads two_threads_work pipe_copier)
for i in "${!builds[@]}"; do
    commands[som_$i]="${builds[$i]} - SOM < $work/stream | cat > /dev/null"
    commands[pipe_som_$i]="cat < $work/real | ${builds[$i]} - SOM | cat > /dev/null"
    commands[pipe_thirty_$i]="cat < $work/real | ${builds[$i]} - $thirty | cat > /dev/null"
    order+=("som_$i" "pipe_som_$i" "pipe_thirty_$i")
done
measure 3 "${order[@]}"

echo "$size, $runs runs each in each of $ROUNDS rounds, medians of the rounds' medians (hyperfine)."
for i in "${!builds[@]}"; do echo "  diagfilter $((i + 1)): ${builds[$i]}"; done
printf '  %-44s %9s %8s\n' command ms /copier
row() { printf '  %-44s %9.1f %8s\n' "$1" "$(ms "$2")" "$(ratio "$2" "$3")"; }
row "copier < stream | cat" copier copier
row "copier --work" copier_work copier
row "overlap_copier (two threads)" two_threads copier
row "overlap_copier --work" two_threads_work copier
for i in "${!builds[@]}"; do
    row "diagfilter $((i + 1)) - SOM < stream | cat" "som_$i" copier
done
row "cat real | copier | cat" pipe_copier pipe_copier
for i in "${!builds[@]}"; do
    row "cat real | diagfilter $((i + 1)) - SOM | cat" "pipe_som_$i" pipe_copier
    row "  the same, the thirty numbers" "pipe_thirty_$i" pipe_copier
done
echo "Targets: each diagfilter row at most 1.2 x its copier."
