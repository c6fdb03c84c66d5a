# What every stage of CI shares, sourced by .ci/run and by a stage's
# script run alone (bash .ci/stages/NAME.sh): the top of the tree, one
# scratch root removed at the end, Wine's services, and the checks that
# several stages make. Every scratch directory lies under that root.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
top=$PWD
scratch=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-ci-XXXXXX")
wine_started=""
stop_wine() {
    [ -z "$wine_started" ] || /usr/lib/wine/wineserver64 -k || true
    wine_started=""
}
trap 'stop_wine; rm -rf "$scratch"' EXIT

step() { printf '\n=== %s\n' "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# A new directory under the scratch root.
scratch_dir() { mktemp -d "$scratch/XXXXXX"; }

version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)
dist=$scratch/release/first/build/dist
expected=$top/examples/build-output.expected

# Wine's own services, once for the run, started with their output on
# /dev/null: a service that a test's first Wine process started would hold
# that test's output pipe open.
start_wine() {
    [ -z "$wine_started" ] || return 0
    export WINEPREFIX=$scratch/wine WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    /usr/lib/wine/wineserver64 -p
    # Wine's first start, once. Without 32-bit Wine it ends non-zero after
    # making the prefix; what counts is that the prefix is there.
    /usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1 < /dev/null || true
    test -d "$WINEPREFIX/drive_c"
    wine_started=yes
}

# Runs a program on the sample in a scratch directory: status 255, and its
# output and log byte for byte the committed expectation (with CRLF line
# ends on Windows).
check_sample() {  # description, expected output, command...
    local what=$1 want=$2 dir status=0
    shift 2
    dir=$(scratch_dir)
    (cd "$dir" && "$@" build.log SOM < "$top/examples/build-output.txt" > out.txt) || status=$?
    [ "$status" = 255 ] || fail "$what ended with $status on the sample, not 255"
    cmp "$want" "$dir/out.txt" || fail "$what wrote other output than examples/build-output.expected"
    cmp "$want" "$dir/build.log" || fail "$what wrote another log than examples/build-output.expected"
}

hardened() {  # description, program: what distributions give their programs, every item
    local report
    # hardening-check fails when any item is not "yes": the items decide here.
    report=$(hardening-check "$2" | sed 1d || true)
    grep -q "Position Independent Executable" <<< "$report" || fail "hardening-check cannot read $1"
    # Probes are only where a frame is larger than a page; the program has
    # none, so there is nothing to find.
    report=$(grep -v "Stack clash protection: unknown, no -fstack-clash-protection instructions found" <<< "$report")
    # The program's control-flow note needs every object of the link to
    # have it, the C library's start files too, and this machine's lack it.
    if ! readelf -n /usr/lib/x86_64-linux-gnu/Scrt1.o | grep -q "x86 feature: IBT, SHSTK"; then
        report=$(grep -v "Control flow integrity: no" <<< "$report")
    fi
    if grep -v ": yes" <<< "$report"; then
        fail "$1 lacks hardening (hardening-check above)"
    fi
}

release_hardened() {  # description, x86-64 program: hardened, and built with control-flow protection
    hardened "$1" "$2"
    # Counted, not searched with grep -q, which would end objdump by SIGPIPE.
    [ "$(objdump -d "$2" | grep -c endbr64)" -gt 0 ] || fail "$1 was built without control-flow protection (no endbr64)"
}

deb_files() {  # package: its files' modes and paths, one a line
    dpkg-deb -c "$1" | awk '{ print $1, $6 }' | sort
}

lintian_clean() {  # package... (a source package with its binary, linted together)
    # The overrides and their reasons, for the log; then nothing else may show.
    lintian --pedantic -I --show-overrides "$@" || true
    local report
    report=$(lintian --pedantic -I "$@" 2>/dev/null) || { echo "$report"; fail "lintian fails $*"; }
    [ -z "$report" ] || { echo "$report"; fail "lintian reports on $*"; }
}

rpmlint_clean() {  # package [rpmlintrc: filters of its own]
    local report extra=()
    [ -z "${2:-}" ] || extra=(-r "$2" --ignore-unused-rpmlintrc)
    report=$(rpmlint -c packaging/rpmlint.toml "${extra[@]}" "$1" 2>&1) || { echo "$report"; fail "rpmlint fails $1"; }
    echo "$report"
    grep -q " 0 errors, 0 warnings" <<< "$report" || fail "rpmlint warns about $1"
}
