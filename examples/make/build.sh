#!/bin/sh
# diagfilter in a plain build script: every source compiled through
# diagfilter, one log per object. diagfilter's status is the compile's:
# the compiler's own when it failed, 255 when it printed an error.
#
#   ./build.sh [DIAGFILTER]
diagfilter=${1:-diagfilter}
failed=0
for source in account.c journal.c layout.c print.c report.c; do
    object=${source%.c}.o
    $diagfilter "$object.log" SOM EDC0806 -- ./cc-standin -c "$source" -o "$object"
    status=$?
    if [ "$status" != 0 ]; then
        echo "$source: status $status" >&2
        rm -f "$object"
        failed=1
    fi
done
exit $failed
