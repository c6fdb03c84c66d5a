#!/usr/bin/env bash
# The examples of diagfilter in a build, run as a user would, in a copy of
# examples/make: make with pipefail and .DELETE_ON_ERROR fails on a
# compile that printed an error and on a compiler that crashed, deletes
# both objects and keeps the others; each log holds its compile's
# diagnostics but the silenced ones. Without pipefail the crash would pass.
# build.sh reports both statuses of each failed compile.
#
#   example_test.sh "DIAGFILTER COMMAND" EXAMPLES_DIRECTORY
set -uo pipefail
diagfilter=$1 examples=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-example-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$examples/make" "$work/make"
cd "$work/make"

failed=0
fail() { echo "FAIL: $*"; failed=1; }
expect_file() {  # file, expected lines (empty: none), byte for byte; a missing file is no empty one
    local want=$2
    [ -z "$want" ] || want+=$'\n'
    if [ ! -f "$1" ]; then
        fail "$1 was not made"
    elif ! cmp -s "$1" <(printf '%s' "$want"); then
        fail "$1 holds:"; cat "$1"; echo "instead of:"; printf '%s' "$want"
    fi
}

make -k DIAGFILTER="$diagfilter" > make.out 2>&1
status=$?
cat make.out
[ "$status" = 2 ] || fail "make -k ended with $status, not 2"
grep -q "print.o\] Error 255" make.out || fail "make did not report diagfilter's 255 for print.o"
grep -q "report.o\] Error 4" make.out || fail "make did not report the crashed compiler's 4 for report.o"
for object in account.o journal.o; do
    [ -f "$object" ] || fail "$object was not built"
done
for object in print.o report.o; do
    [ ! -e "$object" ] || fail "$object, whose compile failed, was left for the next make"
done
expect_file account.o.log 'account.c(57:5) : warning EDC0819: Function "audit" has no prototype.'
expect_file journal.o.log ''
expect_file print.o.log 'print.c(201:14) : error EDC0100: Undeclared identifier "page_width".'
expect_file report.o.log 'report.c: internal compiler error: Segmentation fault'

make DIAGFILTER="$diagfilter" > /dev/null 2>&1 && fail "a second make passed: a failed object survived"

# make's default shell sees diagfilter's status alone: the crash passes.
rm -f report.o
make SHELL=/bin/sh .SHELLFLAGS=-c DIAGFILTER="$diagfilter" report.o > /dev/null 2>&1 \
    || fail "without pipefail the crashed compile failed: the example shows nothing"

./build.sh "$diagfilter" > build.out 2>&1
status=$?
cat build.out
[ "$status" = 1 ] || fail "build.sh ended with $status, not 1"
grep -qx "print.c: compiler status 1, diagfilter status 255" build.out || fail "build.sh did not report print.c's statuses"
grep -qx "report.c: compiler status 4, diagfilter status 0" build.out || fail "build.sh did not report report.c's statuses"
[ ! -e print.o ] && [ ! -e report.o ] && [ -f account.o ] || fail "build.sh kept a failed object or lost a good one"
exit $failed
