#!/usr/bin/env bash
# `plotmark --headless`:
# - the time from start to the first processed fix, with a receiver on a
#   pseudo-terminal sending every 50 ms and with a TCP receiver at 10 Hz:
#   as the program says it (from its own start) and as seen from outside
#   (from exec, the dynamic loader included);
# - the shared libraries mapped at start;
# - the load of the program idling with no receiver (CPU time over 10 s) and
#   with the 10 Hz TCP receiver (over IDLE_SECONDS, default 30), from /proc.
# Goals: the first fix within 150 ms of exec on a quiet machine; idle with a
# 10 Hz feed under 0.5 % of one core. RUNS (default 7) runs to the first fix
# for each receiver, with their medians; ONLY_FIRST_FIX=1 leaves out the idle
# figures.
set -euo pipefail
cd "$(dirname "$0")/.."
prog=${PLOTMARK:-build/app/plotmark}
idle_seconds=${IDLE_SECONDS:-30}
runs=${RUNS:-7}  # runs to the first fix, for each receiver
only_first_fix=${ONLY_FIRST_FIX:-0}  # 1: no idle load figures
quit_after=${QUIT_AFTER:-3}  # seconds each first-fix run lasts (a busy machine needs more than one)
port=${PORT:-$((40000 + RANDOM % 20000))}
tmp=$(mktemp -d)
feeders=()
trap 'for f in "${feeders[@]}"; do kill "$f" 2>/dev/null; done; rm -rf "$tmp"' EXIT
printf '%s\r\n' '$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69' \
  '$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*44' >"$tmp/nmea"

# Runs the program until its first fix; prints both times and keeps them
# (in ms) in said.txt and seen.txt of the run's folder.
first_fix() {
  local t0 line
  t0=$EPOCHREALTIME
  "$prog" --headless --root "$1" "${@:2}" --quit-after "$quit_after" 2>/dev/null | while IFS= read -r line; do
    case $line in
    "first GPS fix after"*)
      awk -v a="$t0" -v b="$EPOCHREALTIME" -v said="$line" -v out="$tmp/times" \
        'BEGIN { split(said, w, " "); seen = (b - a) * 1000
                 printf "  %s; %.0f ms after exec\n", said, seen
                 printf "%s %.1f\n", w[5], seen >> out }'
      ;;
    esac
  done
}

# Several runs of first_fix; then the medians of both times.
first_fixes() {
  : >"$tmp/times"
  local run
  for run in $(seq "$runs"); do first_fix "$tmp/$1$run" "${@:2}"; done
  sort -n -k1,1 "$tmp/times" | awk '{ a[NR] = $1 } END { if (NR) printf "  median of %d: %s ms as the program says it", NR, (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'
  sort -n -k2,2 "$tmp/times" | awk '{ a[NR] = $2 } END { if (NR) printf ", %.0f ms after exec\n", (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'
}

echo "libraries mapped at start: $(ldd "$prog" | wc -l)"
echo "loader statistics:"
LD_DEBUG=statistics "$prog" --help 2>&1 >/dev/null | grep -E "total startup time|number of relocations:|objects" | sed 's/^ *[0-9]*: */  /'

socat -u "SYSTEM:while cat $tmp/nmea; do sleep 0.05; done" "PTY,link=$tmp/tty,raw,echo=0" 2>/dev/null &
feeders+=($!)
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" "SYSTEM:while cat $tmp/nmea; do sleep 0.1; done" 2>/dev/null &
feeders+=($!)
for _ in $(seq 50); do [ -e "$tmp/tty" ] && break; sleep 0.1; done
sleep 0.2
echo "first fix, pseudo-terminal receiver:"
first_fixes pty --gps-device "COM1:=$tmp/tty"
echo "first fix, TCP receiver:"
first_fixes tcp --gps-tcp "127.0.0.1:$port"

[ "$only_first_fix" = 1 ] && exit 0

# CPU time of a run over a stretch, from /proc.
load() {
  local seconds=$1 label=$2 pid t0 t1 rss
  shift 2
  "$prog" --headless "$@" --quit-after $((seconds + 4)) >/dev/null 2>&1 &
  pid=$!
  sleep 2
  t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$seconds"
  t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  wait $pid || true
  awk -v a="$t0" -v b="$t1" -v s="$seconds" -v hz="$(getconf CLK_TCK)" -v rss="$rss" -v what="$label" \
    'BEGIN { printf "%s: %.2f %% of one core over %d s, %d KB resident\n", what, (b - a) / hz / s * 100, s, rss }'
}
load 10 "idle, no receiver" --root "$tmp/idle"
load "$idle_seconds" "idle, 10 Hz TCP receiver" --root "$tmp/feed" --gps-tcp "127.0.0.1:$port"
