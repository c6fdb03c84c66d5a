#!/usr/bin/env bash
# Real compiler output for the benchmarks: the corpus of bench/make_corpus.sh,
# made once on this machine and kept (build/corpus.txt, or $CORPUS).
#
#   bench/real_output.sh stream SIZE     the corpus repeated to SIZE bytes (K, M, G allowed)
#   bench/real_output.sh numbers N       its N most frequent message numbers, most frequent first
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${CORPUS:-$here/build/corpus.txt}
if [ ! -s "$corpus" ]; then
    mkdir -p "$(dirname "$corpus")"
    "$here/bench/make_corpus.sh" "$corpus.new" && mv "$corpus.new" "$corpus"
fi
case ${1:-} in
    stream)
        bytes=$(numfmt --from=iec "${2:?a size}")
        # As many whole copies as fit, then the start of one more.
        copies=$((bytes / $(wc -c < "$corpus")))
        for _ in $(seq "$copies"); do cat "$corpus"; done
        head -c $((bytes - copies * $(wc -c < "$corpus"))) "$corpus"
        ;;
    numbers)
        grep -o 'warning EDC[0-9]*' "$corpus" | sort | uniq -c | sort -k1,1nr -k2 | head -n "${2:?a count}" \
            | sed 's/.*warning //'
        ;;
    *)
        echo "usage: real_output.sh stream SIZE | numbers N" >&2
        exit 2
        ;;
esac
