#!/usr/bin/env bash
# The benchmark matrix: diagfilter against cat and ripgrep on four kinds of
# stream and five sets of texts, every command into a pipe drained by
# `cat > /dev/null`, all in one hyperfine run.
#
#   bench/matrix.sh               needs hyperfine and rg (Debian: hyperfine ripgrep)
#   RUNS=20 SIZE=256M bench/matrix.sh
#
# Streams (bench/make_stream): compiler-like with every line under 999
# bytes; every line a warning that the set silences; every line a warning
# with the set's bytes and near misses but no text of it; and the compiler
# mix with no newline at all; each with five sets of texts. And real
# compiler output (bench/real_output.sh) with three sets of its own. In
# each cell:
#   diagfilter - TEXTS
#   rg -F       rg --no-mmap -a -v -F with the same texts: the same bytes as
#               diagfilter only where no line outside a warning holds a text
#   rg job      rg --no-mmap -a -v with patterns that match exactly the lines
#               diagfilter drops (the marker then the text, the text then the
#               marker, and the strings in which the two overlap); its output
#               is checked to be diagfilter's
#   cat
# A line tool cannot cut a line into chunks of 999 bytes, so the stream
# without newlines is compared with cat alone.
# Targets: diagfilter <= 2 x cat and <= 0.9 x rg job in every cell, and
# <= 0.9 x rg -F wherever rg -F keeps the same bytes.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/medians.sh
. "$here/bench/medians.sh"
runs=${RUNS:-10}
size=${SIZE:-128M}
work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-matrix-XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in hyperfine rg; do
    command -v "$tool" >/dev/null || { echo "bench/matrix.sh: $tool is missing (Debian: apt-get install hyperfine ripgrep)" >&2; exit 1; }
done

cmake --workflow --preset bench >/dev/null
filter=$here/build/bench/diagfilter
make_stream=$here/build/bench/bench/make_stream

# The sets, as diagfilter's arguments and as the texts they stand for.
declare -A set_args set_texts
set_names=(som fifty dozen first_bytes short)
set_args[som]="SOM"
set_texts[som]="EDC0811 EDC0805 somInitializeClass"
set_args[fifty]=$(for n in $(seq 800 849); do printf 'EDC%04d ' "$n"; done)
set_texts[fifty]=${set_args[fifty]}
set_args[dozen]="SOM EDC3210 EDC0413 src/net/ lib/parse loop never truncation prototype referenced"
set_texts[dozen]="EDC0811 EDC0805 somInitializeClass ${set_args[dozen]#SOM }"
suffixes=(rr ount _init Size ab ptr Handler x _t Table)
first_bytes=()
i=0
for c in {A..Z} {a..x}; do first_bytes+=("$c${suffixes[i % 10]}"); i=$((i + 1)); done
set_args[first_bytes]="${first_bytes[*]}"
set_texts[first_bytes]="${first_bytes[*]}"
set_args[short]="SOM e"
set_texts[short]="EDC0811 EDC0805 somInitializeClass e"
# Real compiler output has sets of its own: SOM, its three most frequent
# message numbers, and thirty of them with two path fragments.
set_args[real_som]="SOM"
set_texts[real_som]=${set_texts[som]}
set_args[real_three]=$("$here/bench/real_output.sh" numbers 3 | tr '\n' ' ')
set_texts[real_three]=${set_args[real_three]}
set_args[real_thirty]="$("$here/bench/real_output.sh" numbers 30 | tr '\n' ' ')googletest/include/ googlemock/include/"
set_texts[real_thirty]=${set_args[real_thirty]}
declare -A set_titles=([som]="SOM" [fifty]="50 numbers" [dozen]="a dozen mixed"
                       [first_bytes]="50 first bytes" [short]="SOM and \"e\"" [real_som]="SOM"
                       [real_three]="3 most frequent numbers" [real_thirty]="30 numbers, 2 paths")

# Streams: two shared, two made for each set.
"$make_stream" --kind=lines "$size" > "$work/lines"
"$make_stream" --kind=no-newline "$size" > "$work/no-newline"
for set in "${set_names[@]}"; do
    # shellcheck disable=SC2086
    "$make_stream" --kind=silenced "$size" 1 ${set_texts[$set]} > "$work/silenced-$set"
    # shellcheck disable=SC2086
    "$make_stream" --kind=near-miss "$size" 1 ${set_texts[$set]} > "$work/near-miss-$set"
done
"$here/bench/real_output.sh" lines "$size" > "$work/real"
stream_file() { case $1 in lines|no-newline|real) echo "$work/$1" ;; *) echo "$work/$1-$2" ;; esac; }
stream_names=(lines silenced near-miss no-newline)
declare -A stream_titles=([lines]="compiler-like" [silenced]="all silenced" [near-miss]="near misses"
                          [no-newline]="no newline" [real]="real output")
# The cells: every stream of make_stream with every set, and real output
# with its own.
cells=()
for stream in "${stream_names[@]}"; do
    for set in "${set_names[@]}"; do cells+=("$stream/$set"); done
done
cells+=(real/real_som real/real_three real/real_thirty)

regex_escape() { sed 's/[][\.|$(){}?+*^]/\\&/g' <<< "$1"; }

# Patterns that match the lines that diagfilter drops for `texts`.
same_job_patterns() {
    local marker="warning EDC" text k
    for text in "$@"; do
        printf '%s.*%s\n%s.*%s\n' "$(regex_escape "$marker")" "$(regex_escape "$text")" \
            "$(regex_escape "$text")" "$(regex_escape "$marker")"
        case $marker in *"$text"*) regex_escape "$marker" ;; esac
        case $text in *"$marker"*) regex_escape "$text" ;; esac
        for ((k = 1; k < ${#marker} && k < ${#text}; k++)); do
            if [ "${marker: -k}" = "${text:0:k}" ]; then regex_escape "$marker${text:k}"; fi
            if [ "${text: -k}" = "${marker:0:k}" ]; then regex_escape "$text${marker:k}"; fi
        done
    done
}

fixed_args() { local t; for t in "$@"; do printf -- "-e %q " "$t"; done; }

declare -A commands same_bytes
order=()
add() { commands[$1]=$2; order+=("$1"); }
for cell in "${cells[@]}"; do
    stream=${cell%%/*} set=${cell#*/}
    input=$(stream_file "$stream" "$set")
    if [ -z "${commands[cat/$input]+x}" ]; then
        add "cat/$input" "cat < $input | cat > /dev/null"
    fi
    # shellcheck disable=SC2086
    add "df/$cell" "$filter - ${set_args[$set]} < $input | cat > /dev/null"
    [ "$stream" = no-newline ] && continue
    # shellcheck disable=SC2086
    same_job_patterns ${set_texts[$set]} > "$work/patterns-$set"
    # shellcheck disable=SC2086
    add "rgF/$cell" "rg --no-mmap -a -v -F $(fixed_args ${set_texts[$set]})< $input | cat > /dev/null"
    add "rgjob/$cell" "rg --no-mmap -a -v -f $work/patterns-$set < $input | cat > /dev/null"

    # shellcheck disable=SC2086
    "$filter" - ${set_args[$set]} < "$input" > "$work/df.out" || true
    rg --no-mmap -a -v -f "$work/patterns-$set" < "$input" > "$work/rgjob.out" || true
    if ! cmp -s "$work/df.out" "$work/rgjob.out"; then
        echo "bench/matrix.sh: for $cell the same-job rg keeps other bytes than diagfilter" >&2
        exit 1
    fi
    # shellcheck disable=SC2046,SC2086
    eval "rg --no-mmap -a -v -F $(fixed_args ${set_texts[$set]})" < "$input" > "$work/rgF.out" || true
    cmp -s "$work/df.out" "$work/rgF.out" && same_bytes[$cell]=1
done

measure 2 "${order[@]}"
check() {  # ratio target
    if awk -v r="$1" -v t="$2" 'BEGIN { exit !(r <= t) }'; then printf '%s' "$1"; else printf '**%s**' "$1"; fi
}

echo "$size per stream, $runs runs each, medians in ms (hyperfine); ratios over target in bold"
echo
echo "| Stream | Texts | cat | diagfilter | rg -F | rg job | ÷ cat (≤ 2) | ÷ rg job (≤ 0.9) | ÷ rg -F (≤ 0.9, same bytes) |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
for cell in "${cells[@]}"; do
    stream=${cell%%/*} set=${cell#*/}
    input=$(stream_file "$stream" "$set")
    if [ "$stream" = no-newline ]; then
        row="| ${stream_titles[$stream]} | ${set_titles[$set]} | $(ms "cat/$input") | $(ms "df/$cell") | – | – | $(check "$(ratio "df/$cell" "cat/$input")" 2) | – | – |"
    else
        rgf="–"
        [ -n "${same_bytes[$cell]+x}" ] && rgf=$(check "$(ratio "df/$cell" "rgF/$cell")" 0.9)
        row="| ${stream_titles[$stream]} | ${set_titles[$set]} | $(ms "cat/$input") | $(ms "df/$cell") | $(ms "rgF/$cell") | $(ms "rgjob/$cell")"
        row+=" | $(check "$(ratio "df/$cell" "cat/$input")" 2) | $(check "$(ratio "df/$cell" "rgjob/$cell")" 0.9) | $rgf |"
    fi
    echo "$row"
done | tee "$work/table"
echo
echo "Ratios over target: $(grep -o '\*\*' "$work/table" | wc -l | awk '{ print $1 / 2 }')"
