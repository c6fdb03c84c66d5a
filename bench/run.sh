#!/usr/bin/env bash
# Times diagfilter against cat, tee, grep and ripgrep on the same 256 MiB
# compiler-like stream, each into a pipe drained by `cat > /dev/null`, all in
# one hyperfine run; with it the portable build (no vector code, as on a CPU
# without a vector unit) against grep; then peak memory at 1 MiB, 256 MiB and
# 1 GiB of input. bench/matrix.sh covers other streams and sets of texts.
#
#   bench/run.sh            needs hyperfine and rg (Debian: hyperfine ripgrep)
#   RUNS=30 bench/run.sh    more runs per command (default 15)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/medians.sh
. "$here/bench/medians.sh"
runs=${RUNS:-15}
work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in hyperfine rg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing (Debian: apt-get install hyperfine ripgrep time)" >&2; exit 1; }
done

cmake --workflow --preset release >/dev/null
cmake --workflow --preset release-portable >/dev/null
filter=$here/build/release/diagfilter
portable=$here/build/release-portable/diagfilter
make_stream=$here/build/release/bench/make_stream

input=$work/input.txt
"$make_stream" 256M > "$input"
log=$work/build.log

som=(EDC0811 EDC0805 somInitializeClass)
fifty=()
for n in $(seq 800 849); do fifty+=("EDC$(printf %04d "$n")"); done
grep_args() { local a; for a in "$@"; do printf -- '-e %s ' "$a"; done; }

declare -A commands=(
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
order=(cat tee grep_som rg_som grep_50 rg_50 df_som df_log_som df_50 df_log_50 portable_som portable_50)

measure 3 "${order[@]}"
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "NOT met") }'; }

echo "256 MiB of compiler-like input, $runs runs each, medians (hyperfine):"
printf '  %-12s %9s %8s %8s %8s\n' command "ms" "/cat" "/grep" "/rg"
for name in "${order[@]}"; do
    kind=som; case $name in *50) kind=50 ;; esac
    printf '  %-12s %9.1f %8s %8s %8s\n' "$name" "$(ms "$name")" \
        "$(ratio "$name" cat)" "$(ratio "$name" "grep_$kind")" "$(ratio "$name" "rg_$kind")"
done

echo "Targets:"
r=$(ratio df_som rg_som);  echo "  diagfilter - SOM <= 0.9 x rg:      $r  $(verdict "$r" 0.9)"
r=$(ratio df_som grep_som); echo "  diagfilter - SOM <= 0.6 x grep:    $r  $(verdict "$r" 0.6)"
r=$(ratio df_som cat);      echo "  diagfilter - SOM <= 2 x cat:       $r  $(verdict "$r" 2)"
r=$(ratio df_50 df_som);    echo "  50 entries <= 1.2 x SOM:           $r  $(verdict "$r" 1.2)"
r=$(ratio df_log_50 df_log_som); echo "  50 entries <= 1.2 x SOM, with log: $r  $(verdict "$r" 1.2)"
r=$(ratio portable_som grep_som); echo "  portable, SOM <= 0.9 x grep:       $r  $(verdict "$r" 0.9)"
r=$(ratio portable_50 grep_50);   echo "  portable, 50 <= 0.9 x grep:        $r  $(verdict "$r" 0.9)"

echo "Peak memory of diagfilter $log SOM (GNU time, maximum resident set):"
for size in 1M 256M 1G; do
    # The stream holds errors, so the filter ends with status 255 here.
    "$make_stream" "$size" | /usr/bin/time -o "$work/memory" -f %M "$filter" "$log" SOM > /dev/null || true
    kib=$(tail -n 1 "$work/memory")
    echo "  $size of input: $kib KiB  $(awk -v k="$kib" 'BEGIN { print (k < 4096 ? "under 4 MiB" : "NOT under 4 MiB") }')"
done
