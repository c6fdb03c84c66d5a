#!/usr/bin/env bash
# Runs a GoogleTest program in a terminal of its own, through script(1):
# under Wine, a program started from a terminal has a console, which the
# Ctrl-C tests need. It passes only where the program says that its tests
# passed, since a process that a Ctrl-C ends under Wine ends with 0.
#
#   in_a_terminal.sh PROGRAM [ARGUMENT...]
set -u
[ $# -ge 1 ] || { echo "usage: in_a_terminal.sh PROGRAM [ARGUMENT...]" >&2; exit 2; }
command -v script > /dev/null || { echo "in_a_terminal.sh: script(1), of util-linux, is missing" >&2; exit 1; }
output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT
printf -v words '%q ' "$@"
script -qec "$words> $output 2>&1" /dev/null < /dev/null > /dev/null
status=$?
cat "$output"
[ "$status" -eq 0 ] || { echo "in_a_terminal.sh: the program ended with $status" >&2; exit 1; }
grep -q '^\[  PASSED  \]' "$output" && ! grep -q '^\[  FAILED  \]' "$output" ||
    { echo "in_a_terminal.sh: the program did not say that its tests passed" >&2; exit 1; }
