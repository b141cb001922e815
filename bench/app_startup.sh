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
source bench/lib/receivers.sh
prog=${PLOTMARK:-build/app/plotmark}
idle_seconds=${IDLE_SECONDS:-30}
port=${PORT:-$((40000 + RANDOM % 20000))}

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

pty_receiver "$tmp/tty" 0.05
tcp_receiver "$port" 0.1
sleep 0.2
echo "first fix, pseudo-terminal receiver:"
for run in 1 2 3; do first_fix "$tmp/pty$run" --gps-device "COM1:=$tmp/tty"; done
echo "first fix, TCP receiver:"
for run in 1 2 3; do first_fix "$tmp/tcp$run" --gps-tcp "127.0.0.1:$port"; done

load 10 "idle, no receiver" "$prog" --headless --root "$tmp/idle"
load "$idle_seconds" "idle, 10 Hz TCP receiver" "$prog" --headless --root "$tmp/feed" --gps-tcp "127.0.0.1:$port"
