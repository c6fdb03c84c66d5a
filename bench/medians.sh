# shellcheck shell=bash disable=SC2154  # runs, work and commands are the caller's
# Sourced by the benchmark scripts: hyperfine runs over named commands, side
# by side, and what is read from their medians.
#
#   measure WARMUP NAME...   runs ${commands[NAME]} for each NAME, $runs
#                            times each, and puts each median (seconds) in
#                            median[NAME]; $work is a scratch directory.
#                            With ROUNDS=N (default 1) it does so N times,
#                            all commands in each round, and takes the
#                            median of the rounds' medians: a machine whose
#                            load changes weighs on every command alike.
#   ms NAME                  the median in milliseconds
#   ratio A B                median A over median B

declare -A median

measure() {
    local warmup=$1 name args=() round rounds=${ROUNDS:-1}
    shift
    declare -A seen=()
    for name in "$@"; do args+=(-n "$name" "${commands[$name]}"); done
    for ((round = 0; round < rounds; round++)); do
        hyperfine --warmup "$warmup" --runs "$runs" --style none --export-csv "$work/times.csv" "${args[@]}" >/dev/null
        while IFS=, read -r name _mean _stddev med _rest; do
            [ "$name" = command ] && continue
            seen[$name]+="$med "
        done < "$work/times.csv"
    done
    for name in "$@"; do
        # shellcheck disable=SC2086  # the medians are words
        median[$name]=$(printf '%s\n' ${seen[$name]} | sort -g | awk '{ m[NR] = $1 } END { print (NR % 2 ? m[(NR + 1) / 2] : (m[NR / 2] + m[NR / 2 + 1]) / 2) }')
    done
}

ms() { awk -v m="${median[$1]}" 'BEGIN { printf "%.1f", m * 1000 }'; }
ratio() { awk -v a="${median[$1]}" -v b="${median[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
