#!/usr/bin/env bash
# Times diagfilter against a bare copier (bench/copier.cpp: a block read,
# written whole, pipes grown as diagfilter grows them), cat, tee, grep and
# ripgrep on the same 256 MiB compiler-like stream, each into a pipe drained by `cat > /dev/null`, all in
# one hyperfine run; with it the portable build (no vector code, as on a CPU
# without a vector unit) against grep. Then the same on 256 MiB of real
# compiler output (bench/real_output.sh) with its own three sets of texts,
# and from a pipe into a pipe, against `cat | cat | cat` and `tee`;
# start-up on 2 KB of it with 0, 3 and 50 texts, and in the run form; and
# peak memory at 1 MiB, 256 MiB and 1 GiB of input. bench/matrix.sh covers
# other streams and sets.
#
#   bench/run.sh                 needs hyperfine and rg (Debian: hyperfine ripgrep)
#   RUNS=30 bench/run.sh         more runs per command (default 15)
#   START_RUNS=1000 bench/run.sh more runs of each start-up (default 500)
#   SIZE=64M bench/run.sh        smaller streams (default 256M), as CI's short run
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/medians.sh
. "$here/bench/medians.sh"
runs=${RUNS:-15}
size=${SIZE:-256M}
work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in hyperfine rg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing (Debian: apt-get install hyperfine ripgrep time)" >&2; exit 1; }
done

cmake --workflow --preset bench >/dev/null
cmake --workflow --preset release-portable >/dev/null
filter=$here/build/bench/diagfilter
portable=$here/build/release-portable/diagfilter
make_stream=$here/build/bench/bench/make_stream
copier=$here/build/bench/bench/copier

input=$work/input.txt
"$make_stream" "$size" > "$input"
log=$work/build.log

som=(EDC0811 EDC0805 somInitializeClass)
fifty=()
for n in $(seq 800 849); do fifty+=("EDC$(printf %04d "$n")"); done
grep_args() { local a; for a in "$@"; do printf -- '-e %s ' "$a"; done; }

declare -A commands=(
    [copier]="$copier < $input | cat > /dev/null"
    [cat]="cat < $input | cat > /dev/null"
    [tee]="tee $log < $input | cat > /dev/null"
    [grep_som]="LC_ALL=C grep -v -F $(grep_args "${som[@]}")< $input | cat > /dev/null"
    [rg_som]="rg -v -F $(grep_args "${som[@]}")< $input | cat > /dev/null"
    [grep_50]="LC_ALL=C grep -v -F $(grep_args "${fifty[@]}")< $input | cat > /dev/null"
    [rg_50]="rg -v -F $(grep_args "${fifty[@]}")< $input | cat > /dev/null"
    [df_som]="$filter - SOM < $input | cat > /dev/null"
    [df_log_som]="$filter $log SOM < $input | cat > /dev/null"
    [df_50]="$filter - ${fifty[*]} < $input | cat > /dev/null"
    [df_log_50]="$filter $log ${fifty[*]} < $input | cat > /dev/null"
    [portable_som]="$portable - SOM < $input | cat > /dev/null"
    [portable_50]="$portable - ${fifty[*]} < $input | cat > /dev/null"
)
order=(copier cat tee grep_som rg_som grep_50 rg_50 df_som df_log_som df_50 df_log_50 portable_som portable_50)

measure 3 "${order[@]}"
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "NOT met") }'; }

echo "$size of compiler-like input, $runs runs each, medians (hyperfine):"
printf '  %-12s %9s %8s %8s %8s %8s\n' command "ms" "/copier" "/cat" "/grep" "/rg"
for name in "${order[@]}"; do
    kind=som; case $name in *50) kind=50 ;; esac
    printf '  %-12s %9.1f %8s %8s %8s %8s\n' "$name" "$(ms "$name")" "$(ratio "$name" copier)" \
        "$(ratio "$name" cat)" "$(ratio "$name" "grep_$kind")" "$(ratio "$name" "rg_$kind")"
done

echo "Targets:"
r=$(ratio df_som copier);   echo "  diagfilter - SOM <= 1.2 x copier:  $r  $(verdict "$r" 1.2)"
r=$(ratio df_som rg_som);   echo "  diagfilter - SOM <= 0.5 x rg:      $r  $(verdict "$r" 0.5)"
r=$(ratio df_som rg_som);  echo "  diagfilter - SOM <= 0.9 x rg:      $r  $(verdict "$r" 0.9)"
echo "                   and <= 0.7 x rg:  $r  $(verdict "$r" 0.7)"
r=$(ratio df_som grep_som); echo "  diagfilter - SOM <= 0.6 x grep:    $r  $(verdict "$r" 0.6)"
r=$(ratio df_som cat);      echo "  diagfilter - SOM <= 2 x cat:       $r  $(verdict "$r" 2)"
echo "                   and <= 0.6 x cat: $r  $(verdict "$r" 0.6)"
r=$(ratio df_50 df_som);    echo "  50 entries <= 1.2 x SOM:           $r  $(verdict "$r" 1.2)"
r=$(ratio df_log_50 df_log_som); echo "  50 entries <= 1.2 x SOM, with log: $r  $(verdict "$r" 1.2)"
r=$(ratio portable_som grep_som); echo "  portable, SOM <= 0.9 x grep:       $r  $(verdict "$r" 0.9)"
r=$(ratio portable_50 grep_50);   echo "  portable, 50 <= 0.9 x grep:        $r  $(verdict "$r" 0.9)"

# Real compiler output, with its own sets: SOM, the three most frequent
# message numbers, thirty numbers with two path fragments.
real=$work/real.txt
"$here/bench/real_output.sh" stream "$size" > "$real"
declare -A real_sets=([som]="EDC0811 EDC0805 somInitializeClass"
                      [three]="$("$here/bench/real_output.sh" numbers 3 | tr '\n' ' ')"
                      [thirty]="$("$here/bench/real_output.sh" numbers 30 | tr '\n' ' ')googletest/include/ googlemock/include/")
real_order=(real_cat)
commands[real_cat]="cat < $real | cat > /dev/null"
for set in som three thirty; do
    texts=${real_sets[$set]}
    args=$texts
    [ "$set" = som ] && args=SOM
    # shellcheck disable=SC2086
    commands[real_grep_$set]="LC_ALL=C grep -v -F $(grep_args $texts)< $real | cat > /dev/null"
    # shellcheck disable=SC2086
    commands[real_rg_$set]="rg -v -F $(grep_args $texts)< $real | cat > /dev/null"
    commands[real_df_$set]="$filter - $args < $real | cat > /dev/null"
    commands[real_portable_$set]="$portable - $args < $real | cat > /dev/null"
    real_order+=("real_grep_$set" "real_rg_$set" "real_df_$set" "real_portable_$set")
done
# From a pipe into a pipe, as in a build's pipeline, and with a log on disk.
commands[pipe_copier]="cat < $real | $copier | cat > /dev/null"
commands[pipe_cat]="cat < $real | cat | cat > /dev/null"
commands[pipe_tee]="cat < $real | tee $log | cat > /dev/null"
commands[pipe_df_som]="cat < $real | $filter - SOM | cat > /dev/null"
commands[pipe_df_thirty]="cat < $real | $filter - ${real_sets[thirty]} | cat > /dev/null"
commands[pipe_df_log_som]="cat < $real | $filter $log SOM | cat > /dev/null"
pipe_order=(pipe_copier pipe_cat pipe_tee pipe_df_som pipe_df_thirty pipe_df_log_som)
measure 3 "${real_order[@]}" "${pipe_order[@]}"
echo "$size of real compiler output, $runs runs each, medians (hyperfine):"
printf '  %-20s %9s %8s %8s %8s\n' command "ms" "/cat" "/grep" "/rg"
for name in "${real_order[@]}"; do
    set=${name##*_} by_grep="" by_rg=""
    if [ "$name" != real_cat ]; then
        by_grep=$(ratio "$name" "real_grep_$set") by_rg=$(ratio "$name" "real_rg_$set")
    fi
    printf '  %-20s %9.1f %8s %8s %8s\n' "$name" "$(ms "$name")" "$(ratio "$name" real_cat)" "$by_grep" "$by_rg"
done
echo "Targets:"
for set in som three thirty; do
    r=$(ratio "real_df_$set" real_cat);       echo "  real, $set: release <= 1.15 x cat:   $r  $(verdict "$r" 1.15)"
    r=$(ratio "real_portable_$set" real_cat); echo "  real, $set: portable <= 1.5 x cat:   $r  $(verdict "$r" 1.5)"
    r=$(ratio "real_portable_$set" "real_grep_$set"); echo "  real, $set: portable <= 0.9 x grep: $r  $(verdict "$r" 0.9)"
done
echo "$size of real compiler output from a pipe into a pipe, $runs runs each, medians (hyperfine):"
printf '  %-20s %9s %8s %8s\n' command "ms" "/copier" "/cat"
for name in "${pipe_order[@]}"; do
    printf '  %-20s %9.1f %8s %8s\n' "$name" "$(ms "$name")" "$(ratio "$name" pipe_copier)" "$(ratio "$name" pipe_cat)"
done
echo "Targets:"
r=$(ratio pipe_df_som pipe_copier);    echo "  cat | diagfilter - SOM | cat <= 1.2 x cat | copier | cat:  $r  $(verdict "$r" 1.2)"
r=$(ratio pipe_df_thirty pipe_copier); echo "  the same with the thirty numbers <= 1.2 x:              $r  $(verdict "$r" 1.2)"
r=$(ratio pipe_df_som pipe_cat);     echo "  cat | diagfilter - SOM | cat <= 0.65 x cat | cat | cat:   $r  $(verdict "$r" 0.65)"
r=$(ratio pipe_df_thirty pipe_cat);  echo "  the same with the thirty numbers <= 0.65 x:              $r  $(verdict "$r" 0.65)"
r=$(ratio pipe_df_log_som pipe_tee); echo "  cat | diagfilter LOG SOM | cat <= 0.8 x cat | tee LOG | cat: $r  $(verdict "$r" 0.8)"

# Start-up: 2 KB of real output, which one read takes, with 0, 3 and 50
# texts; and the run form against the pipe form, its command cat. Many
# short runs: hyperfine takes the shell's own start-up off. The sample
# holds no error, so that every run ends with 0, as hyperfine requires.
awk '!/error EDC/ { print; n += length($0) + 1; if (n >= 2048) exit }' "$real" > "$work/lines"
head -c 2048 "$work/lines" > "$work/2k"
start_runs=${START_RUNS:-500}
commands[start_0]="$filter - < $work/2k > /dev/null"
commands[start_3]="$filter - ${real_sets[three]} < $work/2k > /dev/null"
commands[start_50]="$filter - ${fifty[*]} < $work/2k > /dev/null"
commands[start_cat]="cat $work/2k > /dev/null"
commands[start_piped]="cat $work/2k | $filter - > /dev/null"
commands[start_run]="$filter - -- cat $work/2k > /dev/null"
start_order=(start_0 start_3 start_50 start_cat start_piped start_run)
saved_runs=$runs
runs=$start_runs
measure 50 "${start_order[@]}"
runs=$saved_runs
echo "Start-up on 2 KB, $start_runs runs each, medians (hyperfine):"
for name in "${start_order[@]}"; do
    printf '  %-12s %7.3f ms %6s\n' "$name" "$(awk -v m="${median[$name]}" 'BEGIN { printf "%.3f", m * 1000 }')" "$(ratio "$name" start_0)"
done
r=$(ratio start_50 start_0); echo "  50 texts <= 1.1 x none:            $r  $(verdict "$r" 1.1)"
r=$(ratio start_run start_piped); echo "  run form / cat | diagfilter:       $r"

echo "Peak memory of diagfilter $log SOM (GNU time, maximum resident set):"
for amount in 1M 256M 1G; do
    # The stream holds errors, so the filter ends with status 255 here.
    "$make_stream" "$amount" | /usr/bin/time -o "$work/memory" -f %M "$filter" "$log" SOM > /dev/null || true
    kib=$(tail -n 1 "$work/memory")
    echo "  $amount of input: $kib KiB  $(awk -v k="$kib" 'BEGIN { print (k < 4096 ? "under 4 MiB" : "NOT under 4 MiB") }')"
done
