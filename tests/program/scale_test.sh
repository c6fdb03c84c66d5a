#!/usr/bin/env bash
# A stream of 4 GiB, made on the fly and never stored, goes through the
# filter twice from one generation: unchanged with nothing suppressed, and
# with SOM exactly as the plain reference filters it. Byte counts and
# checksums must agree, and peak memory must be what it is for 1 MiB.
#
#   scale_test.sh DIAGFILTER MAKE_STREAM STREAM_REFERENCE [SIZE]
set -euo pipefail
filter=$1 make_stream=$2 reference=$3 size=${4:-4G}
work=$(mktemp -d "${TMPDIR:-/tmp}/diagfilter-scale-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs one consumer of the stream in the background: its status, peak
# memory and the checksum of its output land in files named after it.
consume() {
    local name=$1; shift
    mkfifo "$work/$name.in"
    { /usr/bin/time -o "$work/$name.memory" -f %M "$@" < "$work/$name.in" && echo 0 > "$work/$name.status" \
          || echo $? > "$work/$name.status"; } | cksum > "$work/$name.sum" &
}
consume copy "$filter" -
consume filtered "$filter" - SOM
consume expected "$reference" SOM
"$make_stream" "$size" | tee "$work/copy.in" "$work/filtered.in" "$work/expected.in" | cksum > "$work/input.sum"
wait

# The same filter on 1 MiB, for the peak memory to compare with: the
# stream holds errors, so it ends with 255, and with nothing else.
small_status=0
"$make_stream" 1M | /usr/bin/time -o "$work/small.memory" -f %M "$filter" - SOM > /dev/null || small_status=$?

failed=0
fail() { echo "FAIL: $*"; failed=1; }
read -r _ input_bytes < "$work/input.sum"
echo "input:            $(cat "$work/input.sum")"
echo "copy:             $(cat "$work/copy.sum")  status $(cat "$work/copy.status")"
echo "filtered (SOM):   $(cat "$work/filtered.sum")  status $(cat "$work/filtered.status")"
echo "reference (SOM):  $(cat "$work/expected.sum")  status $(cat "$work/expected.status")"
[ "$input_bytes" = "$(numfmt --from=iec "$size")" ] || fail "the stream has $input_bytes bytes, not $size"
cmp -s "$work/input.sum" "$work/copy.sum" || fail "the copy differs from the input"
cmp -s "$work/expected.sum" "$work/filtered.sum" || fail "the filtered stream differs from the reference"
# The stream holds errors: the filter ends with -1 (255), the reference with 1.
[ "$(cat "$work/copy.status")" = 255 ] || fail "the copy ended with status $(cat "$work/copy.status"), not 255"
[ "$(cat "$work/filtered.status")" = 255 ] || fail "the filtered run ended with status $(cat "$work/filtered.status"), not 255"
[ "$(cat "$work/expected.status")" = 1 ] || fail "the reference saw no error"

[ "$small_status" = 255 ] || fail "the 1M run ended with status $small_status, not 255"

# GNU time writes the peak in KiB as the last line; anything else is no
# measurement, and must not pass as 0. Where the loader places the
# libraries moves the figure by up to some 250 KiB from run to run; memory
# that grew with the input would grow by far more.
big=$(tail -n 1 "$work/filtered.memory") small=$(tail -n 1 "$work/small.memory")
echo "peak memory: $big KiB at $size, $small KiB at 1M"
if [[ "$big" =~ ^[0-9]+$ && "$small" =~ ^[0-9]+$ && "$small" -gt 0 ]]; then
    [ $((big - small)) -le 512 ] || fail "peak memory grew by $((big - small)) KiB from 1M to $size"
else
    fail "peak memory was not measured: \"$big\" at $size, \"$small\" at 1M"
fi
exit $failed
