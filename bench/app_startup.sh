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
source bench/lib/receivers.sh
prog=${PLOTMARK:-build/app/plotmark}
idle_seconds=${IDLE_SECONDS:-30}
runs=${RUNS:-7}  # runs to the first fix, for each receiver
only_first_fix=${ONLY_FIRST_FIX:-0}  # 1: no idle load figures
quit_after=${QUIT_AFTER:-3}  # seconds each first-fix run lasts (a busy machine needs more than one)
port=${PORT:-$((40000 + RANDOM % 20000))}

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

pty_receiver "$tmp/tty" 0.05
tcp_receiver "$port" 0.1
sleep 0.2
echo "first fix, pseudo-terminal receiver:"
first_fixes pty --gps-device "COM1:=$tmp/tty"
echo "first fix, TCP receiver:"
first_fixes tcp --gps-tcp "127.0.0.1:$port"

[ "$only_first_fix" = 1 ] && exit 0

load 10 "idle, no receiver" "$prog" --headless --root "$tmp/idle"
load "$idle_seconds" "idle, 10 Hz TCP receiver" "$prog" --headless --root "$tmp/feed" --gps-tcp "127.0.0.1:$port"
