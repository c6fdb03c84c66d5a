#!/usr/bin/env bash
# The examples of diagfilter in a build, run as a user would, in copies of
# examples/: make with its own /bin/sh fails on each compile that failed,
# printed an error or crashed, with the compiler's status (255 for an
# error printed, the signal for a crash), deletes those objects and keeps
# the others; each log holds its compile's diagnostics but the silenced
# ones. build.sh reports each failed compile's status; the CI job's script
# fails the step without pipefail. CMake with diagfilter as its compiler
# launcher, with the Makefile and Ninja generators, builds with -j into one
# shared log, every kept line whole in it and no silenced one, and a
# failing compile fails the build.
#
#   example_test.sh "DIAGFILTER COMMAND" EXAMPLES_DIRECTORY
set -uo pipefail
diagfilter=$1 examples=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-example-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$examples/make" "$work/make"
cp -r "$examples/cmake" "$work/cmake"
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

# make's default shell, as make runs it: no SHELL, no pipefail.
make -k DIAGFILTER="$diagfilter" > make.out 2>&1
status=$?
cat make.out
[ "$status" = 2 ] || fail "make -k ended with $status, not 2"
grep -q "print.o\] Error 1$" make.out || fail "make did not report the compiler's 1 for print.o"
grep -q "layout.o\] Error 255$" make.out || fail "make did not report diagfilter's 255 for layout.o, which printed an error"
grep -q "report.o\] Segmentation fault" make.out || fail "make did not report the crashed compile of report.o as a crash"
for object in account.o journal.o; do
    [ -f "$object" ] || fail "$object was not built"
done
for object in layout.o print.o report.o; do
    [ ! -e "$object" ] || fail "$object, whose compile failed, was left for the next make"
done
expect_file account.o.log 'account.c(57:5) : warning EDC0819: Function "audit" has no prototype.'
expect_file journal.o.log ''
expect_file layout.o.log 'layout.c(12:3) : error EDC0167: A pointer to an incomplete type is used.'
expect_file print.o.log 'print.c(201:14) : error EDC0100: Undeclared identifier "page_width".'
expect_file report.o.log 'report.c: internal compiler error: Segmentation fault'

make DIAGFILTER="$diagfilter" > /dev/null 2>&1 && fail "a second make passed: a failed object survived"

make clean > /dev/null
./build.sh "$diagfilter" > build.out 2>&1
status=$?
cat build.out
[ "$status" = 1 ] || fail "build.sh ended with $status, not 1"
grep -qx "layout.c: status 255" build.out || fail "build.sh did not report layout.c's 255"
grep -qx "print.c: status 1" build.out || fail "build.sh did not report print.c's 1"
grep -qx "report.c: status 139" build.out || fail "build.sh did not report report.c's crash (139)"
[ ! -e print.o ] && [ ! -e report.o ] && [ -f account.o ] || fail "build.sh kept a failed object or lost a good one"

# The CI job's script as it stands, each line as a CI runner's /bin/sh
# runs it, with diagfilter on PATH.
make clean > /dev/null
mkdir "$work/bin"
printf '#!/bin/sh\nexec %s "$@"\n' "$diagfilter" > "$work/bin/diagfilter"
chmod 755 "$work/bin/diagfilter"
sed -n 's/^    - //p' ci-job.yml > ci-step.sh
PATH=$work/bin:$PATH sh -e ci-step.sh > ci.out 2>&1
status=$?
[ "$status" = 2 ] || fail "the CI job's step ended with $status, not make's 2"
grep -q 'warning EDC0819' build.log && grep -q 'print.o\] Error 1$' build.log && ! grep -q 'warning EDC0811' build.log \
    || { cat build.log; fail "the CI job's log is not make's output without the silenced warnings"; }

# CMake, with diagfilter as the compiler launcher, for both generators.
cmake_build() {  # generator, build directory, -D settings...
    local generator=$1 build=$2
    shift 2
    cmake -S "$work/cmake" -B "$build" -G "$generator" \
        "-DCMAKE_C_COMPILER_LAUNCHER=${diagfilter// /;};-a;-s;$build/silenced.log;$build/build.log;@$work/warnings.txt;--" \
        "$@" > "$build.configure" 2>&1 \
        || { cat "$build.configure"; fail "cmake cannot configure the example with $generator"; return 1; }
    # A log shared with -a grows across builds: each starts it afresh.
    cmake -E rm -f "$build/build.log" "$build/silenced.log" && cmake --build "$build" -j 8 > "$build.out" 2>&1
}
kept_lines='account.c(57:5) : warning EDC0819: Function "audit" has no prototype.
print.c(14:1) : warning EDC0999: Unreachable code.
print.c: 1 warning
summary.c(7:12) : warning EDC0820: The parameter "totals_of_every_account_in_every_journal_of_the_ledger_for_the_whole_year" is never used, nor is "closing_balance_of_every_account_in_every_journal_of_the_ledger".'
# What a machine may lack skips a part, but where every test must run.
missing() {  # what, why
    if [ -n "${DIAGFILTER_TESTS_NEED_ALL:-}" ]; then
        fail "$1 is missing: $2"
    else
        echo "skipped: $2, for want of $1"
    fi
}
# The build's warning numbers, in one file.
printf '# silenced in the whole build\nSOM\nEDC0806\n' > "$work/warnings.txt"
silenced_lines='account.c(42:9) : warning EDC0811: The statement has no effect.
journal.c(88:20) : warning EDC0805: Conversion from "long" to "short" may cause truncation.
journal.c(90:1) : warning EDC3000: somInitializeClass is not needed here.
summary.c(9:1) : warning EDC0811: The statement has no effect.'
counted='2 silenced by <EDC0811>
1 silenced by <EDC0805>
1 silenced by <somInitializeClass>
0 silenced by <EDC0806>: no warning held it'
generators=()
if ! command -v cmake > /dev/null || ! command -v cc > /dev/null; then
    missing "cmake or a C compiler" "the CMake example"
else
    generators=("Unix Makefiles")
    if command -v ninja > /dev/null; then
        generators+=(Ninja)
    else
        missing "ninja (Debian: ninja-build)" "the CMake example with the Ninja generator"
    fi
fi
for generator in "${generators[@]}"; do
    build=$work/cmake-${generator// /-}
    if ! cmake_build "$generator" "$build"; then
        cat "$build.out"
        fail "the CMake example does not build with $generator"
        continue
    fi
    grep -q "EDC0811\|EDC0805\|somInitializeClass" "$build.out" && fail "$generator: a silenced warning reached the build's output"
    # Every line whole, each once: the log sorted is the kept lines sorted.
    [ "$(sort "$build/build.log")" = "$(sort <<< "$kept_lines")" ] \
        || { cat "$build/build.log"; fail "$generator: the shared log is not the kept lines, each whole and once"; }
    [ "$(sort "$build/silenced.log")" = "$silenced_lines" ] \
        || { cat "$build/silenced.log"; fail "$generator: the shared file of silenced lines is not those lines, each whole and once"; }
    # Which of the build's warning numbers still silence anything.
    said=$($diagfilter -c - "@$work/warnings.txt" < "$build/silenced.log" 2>&1 > /dev/null)
    [ "$said" = "$counted" ] || { echo "$said"; fail "$generator: the counts of the silenced lines are wrong"; }
    if cmake_build "$generator" "$build" -DLEDGER_BROKEN=ON; then
        fail "$generator: a compile that failed did not fail the build"
    fi
    grep -q "undeclared_value" "$build/build.log" || fail "$generator: the failed compile's error is not in the log"
    ! grep -q "EDC0819" "$build/build.log" || fail "$generator: the second build's log holds the first build's lines"
done
exit $failed
