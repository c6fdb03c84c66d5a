# shellcheck shell=bash disable=SC2154  # runs, work and commands are the caller's
# Sourced by the benchmark scripts: one hyperfine run over named commands,
# side by side, and what is read from its medians.
#
#   measure WARMUP NAME...   runs ${commands[NAME]} for each NAME, $runs
#                            times each, and puts each median (seconds) in
#                            median[NAME]; $work is a scratch directory
#   ms NAME                  the median in milliseconds
#   ratio A B                median A over median B

declare -A median

measure() {
    local warmup=$1 name args=()
    shift
    for name in "$@"; do args+=(-n "$name" "${commands[$name]}"); done
    hyperfine --warmup "$warmup" --runs "$runs" --style none --export-csv "$work/times.csv" "${args[@]}" >/dev/null
    while IFS=, read -r name _mean _stddev med _rest; do
        [ "$name" = command ] && continue
        median[$name]=$med
    done < "$work/times.csv"
}

ms() { awk -v m="${median[$1]}" 'BEGIN { printf "%.1f", m * 1000 }'; }
ratio() { awk -v a="${median[$1]}" -v b="${median[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
