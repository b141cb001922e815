#!/usr/bin/env bash
# `plotmark --headless`: the time from start to the first processed fix (a
# receiver on a pseudo-terminal sending every 50 ms), and the load of the
# program idling with no receiver (CPU time over 10 s, from /proc).
# Goals: the first fix within 300 ms; idle under 1 % of one core.
set -euo pipefail
cd "$(dirname "$0")/.."
prog=${PLOTMARK:-build/app/plotmark}
tmp=$(mktemp -d)
feeder=""
trap '[ -n "$feeder" ] && kill $feeder 2>/dev/null; rm -rf "$tmp"' EXIT
printf '%s\r\n' '$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69' \
  '$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*44' >"$tmp/nmea"
socat -u "SYSTEM:while cat $tmp/nmea; do sleep 0.05; done" "PTY,link=$tmp/tty,raw,echo=0" 2>/dev/null &
feeder=$!
for _ in $(seq 50); do [ -e "$tmp/tty" ] && break; sleep 0.1; done
for run in 1 2 3; do
  /usr/bin/time -f "  whole run: %e s, %U s user, %S s system, %M KB peak" \
    "$prog" --headless --root "$tmp/root$run" --gps-device "COM1:=$tmp/tty" --quit-after 1 2>&1 |
    grep -E "first GPS fix|whole run" | sed 's/^/  /'
done
kill $feeder 2>/dev/null || true
feeder=""
"$prog" --headless --root "$tmp/idle" --quit-after 14 >/dev/null 2>&1 &
pid=$!
sleep 2
t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
sleep 10
t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
wait $pid
awk -v a="$t0" -v b="$t1" -v hz="$(getconf CLK_TCK)" -v rss="$rss" \
  'BEGIN { printf "  idle: %.2f %% of one core over 10 s, %d KB resident\n", (b - a) / hz / 10 * 100, rss }'
