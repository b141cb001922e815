#!/usr/bin/env bash
# NMEA to degrees, in instructions: each stream of bench/gps_bench's
# BM_GpsDegrees (single-sentence receivers and mixes) runs under callgrind,
# once through the receiver and once through minmea, and the instructions of
# one pass over the stream are compared (minmea / receiver: how many times
# faster the receiver is). Instruction counts hold on a busy machine, where
# times do not. Needs a build configured with -DPLOTMARK_MINMEA_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${GPS_BENCH:-build/bench/gps_bench}
if ! "$bench" --benchmark_list_tests | grep -q GpsDegreesMinmea; then
  echo "gps_degrees: skipped, $bench was built without minmea (configure with -DPLOTMARK_MINMEA_DIR)"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Instructions of one call of the feed function while the named benchmark
# runs: only that function is collected, so the total over its calls.
per_pass() {
  local filter=$1 feed=$2
  valgrind --tool=callgrind --compress-strings=no --callgrind-out-file="$tmp/out" --toggle-collect="*$feed*" \
    "$bench" --benchmark_filter="^$filter\$" --benchmark_min_time=0.001 >/dev/null 2>&1
  awk -v feed="$feed" '
    /^summary:/ { total = $2 }
    /^fn=/ { caller = $0 }
    /^cfn=/ { callee = $0 }
    /^calls=/ { if (index(callee, feed) && !index(caller, feed)) { split($0, a, /[= ]/); calls += a[2] } }
    END { if (calls > 0) printf "%d\n", total / calls; else print "?" }' "$tmp/out"
}

printf '%-26s %12s %12s %7s %12s %7s\n' stream receiver minmea ratio "minmea+text" ratio
for kinds in 1 2 3 5 6 7 31; do
  label=$("$bench" --benchmark_filter="^BM_GpsDegrees/$kinds/0\$" --benchmark_min_time=0.001 2>/dev/null |
    awk -v k="BM_GpsDegrees/$kinds/0" '$1 == k { print $NF }')
  own=$(per_pass "BM_GpsDegrees/$kinds/0" FeedReceiver)
  peer=$(per_pass "BM_GpsDegreesMinmea/$kinds/0" FeedMinmea)
  texts=-
  textRatio=-
  if "$bench" --benchmark_list_tests | grep -qx "BM_GpsDegreesMinmea/$kinds/1"; then
    texts=$(per_pass "BM_GpsDegreesMinmea/$kinds/1" FeedMinmea)
    textRatio=$(awk -v a="$texts" -v b="$own" 'BEGIN { printf "%.2f", a / b }')
  fi
  printf '%-26s %12d %12d %7.2f %12s %7s\n' "$label" "$own" "$peer" "$(awk -v a="$peer" -v b="$own" 'BEGIN { print a / b }')" \
    "$texts" "$textRatio"
done
