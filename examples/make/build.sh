#!/bin/bash
# diagfilter in a plain build script: every source compiled through
# diagfilter, one log per object. The compiler's own status and
# diagfilter's are both kept: a compile fails when the compiler failed
# (its status is passed on) or when an error diagnostic went by (255).
#
#   ./build.sh [DIAGFILTER]
set -u
diagfilter=${1:-diagfilter}
failed=0
for source in account.c journal.c print.c report.c; do
    object=${source%.c}.o
    ./cc-standin -c "$source" -o "$object" 2>&1 | $diagfilter "$object.log" SOM EDC0806
    statuses=("${PIPESTATUS[@]}")   # the compiler's, then diagfilter's
    if [ "${statuses[0]}" != 0 ] || [ "${statuses[1]}" != 0 ]; then
        echo "$source: compiler status ${statuses[0]}, diagfilter status ${statuses[1]}" >&2
        rm -f "$object"
        failed=1
    fi
done
exit $failed
