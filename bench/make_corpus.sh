#!/usr/bin/env bash
# Makes a corpus of real compiler output on this machine: the diagnostics of
# its own g++ and clang++, with many warnings on, on real sources that it has
# (googletest's and googlemock's, which the tests' dependency installs;
# diagfilter's own; the C examples of installed -dev packages, where there
# are any), some also compiled for an older C++ than they need, which gives
# errors. Each warning and error line is rewritten to diagfilter's
# convention: "warning: TEXT [-Wflag]" becomes "warning EDCnnnn: TEXT
# [-Wflag]", nnnn derived from the flag (from the text, without its quoted
# parts, where there is no flag), and "error:" becomes "error EDCnnnn:";
# every other line (includes, notes, source lines, carets) is kept.
#
#   bench/make_corpus.sh OUTPUT
#   JOBS=4 bench/make_corpus.sh OUTPUT    compiles at most 4 at once (default:
#                                         the CPUs it may use, as nproc counts)
#
# The corpus is not committed: it holds other projects' source lines. What
# is committed is what bench/byte_stats counts in it (bench/corpus_counts.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
output=${1:?usage: make_corpus.sh OUTPUT}
for tool in g++ clang++; do
    command -v "$tool" > /dev/null || { echo "make_corpus.sh: $tool is missing (Debian: apt-get install g++ clang)" >&2; exit 1; }
done
gtest=/usr/src/googletest
[ -d "$gtest/googletest/src" ] || { echo "make_corpus.sh: $gtest is missing (Debian: apt-get install googletest)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-corpus-XXXXXX")
trap 'rm -rf "$work"' EXIT
# ASCII quotes and messages, the same on every machine.
export LC_ALL=C

includes="-I$gtest/googletest/include -I$gtest/googletest -I$gtest/googlemock/include -I$gtest/googlemock"
gcc_warnings="-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast -Wuseless-cast
 -Wcast-qual -Wformat=2 -Wmissing-declarations -Wzero-as-null-pointer-constant -Wdouble-promotion
 -Wnull-dereference -Wundef -Wredundant-decls -Weffc++ -Wswitch-enum -Wfloat-equal -Wpadded"
clang_warnings="-Weverything -Wno-c++98-compat -Wno-c++98-compat-pedantic"
# diagfilter's own sources see the headers the build gives them, so that
# their compiles give a real build's diagnostics, not missing headers.
own_includes="-I$here/src $(find "$here/src" "$here/tests" "$here/bench" -name '*.h' -printf '-I%h\n' | sort -u | tr '\n' ' ')"

# One compile a line, as a shell command that writes its diagnostics into a
# file numbered by its line: run in parallel, the corpus still comes out in
# the same order however the compiles interleave.
{
    # Sources of another platform (Windows, aarch64) need its headers.
    find "$gtest" "$here/src" "$here/tests" "$here/bench" \( -name '*.cc' -o -name '*.cpp' \) \
        ! -name '*windows*' ! -name neon.cpp | sort | while read -r source; do
        # shellcheck disable=SC2086  # the flags are words
        echo g++ -std=c++17 -fsyntax-only -fdiagnostics-color=never $gcc_warnings $includes $own_includes $source
        # shellcheck disable=SC2086  # the flags are words
        echo clang++ -std=c++17 -fsyntax-only -fno-color-diagnostics $clang_warnings $includes $own_includes $source
    done
    find "$gtest/googletest/src" "$gtest/googlemock/src" -name '*.cc' | sort | while read -r source; do
        # shellcheck disable=SC2086  # the flags are words
        echo g++ -std=c++11 -fsyntax-only -fdiagnostics-color=never -fmax-errors=30 -Wall $includes $source
        # shellcheck disable=SC2086  # the flags are words
        echo clang++ -std=c++11 -fsyntax-only -fno-color-diagnostics -Wall $includes $source
    done
    find /usr/share/doc -path '*/examples/*.c' 2>/dev/null | sort | while read -r source; do
        # shellcheck disable=SC2086  # the flags are words
        echo gcc -std=c11 -fsyntax-only -fdiagnostics-color=never -Wall -Wextra -Wconversion -Wshadow $source
        # shellcheck disable=SC2086  # the flags are words
        echo clang -std=c11 -fsyntax-only -fno-color-diagnostics -Weverything $source
    done
} | awk -v dir="$work" '
    { printf "%s > /dev/null 2> %s/%06d.out || true\n", $0, dir, NR }' > "$work/compiles"
xargs -P "${JOBS:-$(nproc)}" -d '\n' -n 1 sh -c < "$work/compiles"

# The rewrite. The number is a hash of the flag (or of the text with its
# quoted parts left out) into 0000..9999.
cat "$work"/*.out | awk '
function code(text,    hash, i) {
    hash = 7
    for (i = 1; i <= length(text); i++)
        hash = (hash * 131 + index(PRINTABLE, substr(text, i, 1))) % 10007
    return sprintf("%04d", hash % 10000)
}
BEGIN {
    PRINTABLE = " !\"#$%&\047()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
}
match($0, /: (fatal error|error|warning): /) {
    head = substr($0, 1, RSTART + 1)
    rest = substr($0, RSTART + 2)
    kind = rest ~ /^warning/ ? "warning" : "error"
    sub(/^(fatal error|error|warning): /, "", rest)
    if (match(rest, /\[-W[^]]*\]$/))
        key = substr(rest, RSTART, RLENGTH)
    else {
        key = rest
        gsub(/\047[^\047]*\047/, "", key)
    }
    print head kind " EDC" code(key) ": " rest
    next
}
{ print }
' > "$output"
echo "make_corpus.sh: $(wc -l < "$output") lines, $(wc -c < "$output") bytes in $output" >&2
