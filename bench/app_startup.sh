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
# 10 Hz feed under 0.5 % of one core.
set -euo pipefail
cd "$(dirname "$0")/.."
prog=${PLOTMARK:-build/app/plotmark}
idle_seconds=${IDLE_SECONDS:-30}
port=${PORT:-$((40000 + RANDOM % 20000))}
tmp=$(mktemp -d)
feeders=()
trap 'for f in "${feeders[@]}"; do kill "$f" 2>/dev/null; done; rm -rf "$tmp"' EXIT
printf '%s\r\n' '$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69' \
  '$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*44' >"$tmp/nmea"

# Runs the program until its first fix; prints both times.
first_fix() {
  local t0 line
  t0=$EPOCHREALTIME
  "$prog" --headless --root "$1" "${@:2}" --quit-after 1 2>/dev/null | while IFS= read -r line; do
    case $line in
    "first GPS fix after"*)
      awk -v a="$t0" -v b="$EPOCHREALTIME" -v said="$line" \
        'BEGIN { printf "  %s; %.0f ms after exec\n", said, (b - a) * 1000 }'
      ;;
    esac
  done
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
for run in 1 2 3; do first_fix "$tmp/pty$run" --gps-device "COM1:=$tmp/tty"; done
echo "first fix, TCP receiver:"
for run in 1 2 3; do first_fix "$tmp/tcp$run" --gps-tcp "127.0.0.1:$port"; done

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
