#!/usr/bin/env bash
# Real compiler output for the benchmarks: the corpus of bench/make_corpus.sh,
# made once on this machine and kept (build/corpus.txt, or $CORPUS).
#
#   bench/real_output.sh stream SIZE     the corpus repeated to SIZE bytes (K, M, G allowed),
#                                        ending with a newline
#   bench/real_output.sh lines SIZE      the same without its lines of 999 bytes or more, so
#                                        that line tools and diagfilter see the same units
#   bench/real_output.sh numbers N       its N most frequent message numbers, most frequent first
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export LC_ALL=C
corpus=${CORPUS:-$here/build/corpus.txt}
if [ ! -s "$corpus" ]; then
    mkdir -p "$(dirname "$corpus")"
    "$here/bench/make_corpus.sh" "$corpus.new" && mv "$corpus.new" "$corpus"
fi
case ${1:-} in
    stream|lines)
        source=$corpus
        if [ "$1" = lines ]; then
            source=$corpus.lines
            [ -s "$source" ] || awk 'length($0) < 999' "$corpus" > "$source"
        fi
        bytes=$(numfmt --from=iec "${2:?a size}")
        # As many whole copies as fit, then the start of one more, cut to end
        # with a newline as the copies do, so that line tools see no extra line end.
        copies=$((bytes / $(wc -c < "$source")))
        for _ in $(seq "$copies"); do cat "$source"; done
        left=$((bytes - copies * $(wc -c < "$source")))
        if [ "$left" -gt 0 ]; then
            head -c $((left - 1)) "$source"
            echo
        fi
        ;;
    numbers)
        grep -o 'warning EDC[0-9]*' "$corpus" | sort | uniq -c | sort -k1,1nr -k2 | head -n "${2:?a count}" \
            | sed 's/.*warning //'
        ;;
    *)
        echo "usage: real_output.sh stream SIZE | lines SIZE | numbers N" >&2
        exit 2
        ;;
esac
