#!/usr/bin/env bash
# The load of `plotmark` idling with a receiver that sends one epoch (GGA and
# RMC) ten times a second, over TCP and over a pseudo-terminal: headless, and
# with a window on an Xvfb server where one is installed. Each run measures
# the CPU time of the process over IDLE_SECONDS (default 60) from /proc,
# RUNS times (default 3), with the wake-ups of its threads.
# Goal: under 0.5 % of one core with the 10 Hz feed.
# MODES picks the runs: any of "tcp pty xvfb-tcp" (default all three).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/receivers.sh
prog=${PLOTMARK:-build/app/plotmark}
seconds=${IDLE_SECONDS:-60}
runs=${RUNS:-3}
modes=${MODES:-tcp pty xvfb-tcp}
port=${PORT:-$((40000 + RANDOM % 20000))}
tcp_receiver "$port" 0.1
pty_receiver "$tmp/tty" 0.1

display=
if [[ " $modes " == *" xvfb-"* ]] && command -v Xvfb >/dev/null; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb <&3
  helpers+=("$xvfb")
  read -r -t 30 number <&3 || true
  [ -n "${number:-}" ] && display=":$number"
fi

for mode in $modes; do
  for run in $(seq "$runs"); do
    case $mode in
    tcp) load "$seconds" "headless, 10 Hz TCP receiver" "$prog" --headless --root "$tmp/tcp$run" --gps-tcp "127.0.0.1:$port" ;;
    pty) load "$seconds" "headless, 10 Hz pseudo-terminal receiver" "$prog" --headless --root "$tmp/pty$run" --gps-device "COM1:=$tmp/tty" ;;
    xvfb-tcp)
      if [ -z "$display" ]; then
        echo "window, 10 Hz TCP receiver: no Xvfb"
        break
      fi
      DISPLAY=$display load "$seconds" "window on Xvfb, 10 Hz TCP receiver" "$prog" --root "$tmp/x$run" --gps-tcp "127.0.0.1:$port"
      ;;
    esac
  done
done
