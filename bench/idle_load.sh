#!/usr/bin/env bash
# The load of `plotmark` idling with a receiver that sends one epoch (GGA and
# RMC) ten times a second, over TCP and over a pseudo-terminal: headless, and
# with a window on an Xvfb server where one is installed. Each run measures
# the CPU time of the process over IDLE_SECONDS (default 60) from /proc after a
# settling time, RUNS times (default 3), and counts the wake-ups of its
# threads (voluntary context switches) over the same stretch.
# Goal: under 0.5 % of one core with the 10 Hz feed.
# MODES picks the runs: any of "tcp pty xvfb-tcp" (default all three).
set -euo pipefail
cd "$(dirname "$0")/.."
prog=${PLOTMARK:-build/app/plotmark}
seconds=${IDLE_SECONDS:-60}
runs=${RUNS:-3}
modes=${MODES:-tcp pty xvfb-tcp}
port=${PORT:-$((40000 + RANDOM % 20000))}
tmp=$(mktemp -d)
helpers=()
trap 'for h in "${helpers[@]}"; do kill "$h" 2>/dev/null; done; rm -rf "$tmp"' EXIT
printf '%s\r\n' '$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69' \
  '$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*44' >"$tmp/nmea"

socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" "SYSTEM:while cat $tmp/nmea; do sleep 0.1; done" 2>/dev/null &
helpers+=($!)
socat -u "SYSTEM:while cat $tmp/nmea; do sleep 0.1; done" "PTY,link=$tmp/tty,raw,echo=0" 2>/dev/null &
helpers+=($!)
for _ in $(seq 50); do [ -e "$tmp/tty" ] && break; sleep 0.1; done

display=
if [[ " $modes " == *" xvfb-"* ]] && command -v Xvfb >/dev/null; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb <&3
  helpers+=("$xvfb")
  read -r -t 30 number <&3 || true
  [ -n "${number:-}" ] && display=":$number"
fi

# CPU time and wake-ups of the program's threads over a stretch.
load() {
  local label=$1 pid t0 t1 w0 w1
  shift
  "$@" --quit-after $((seconds + 6)) >/dev/null 2>&1 &
  pid=$!
  sleep 4
  wakes() { cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
  t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  w0=$(wakes)
  sleep "$seconds"
  t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  w1=$(wakes)
  wait "$pid" || true
  awk -v a="$t0" -v b="$t1" -v s="$seconds" -v hz="$(getconf CLK_TCK)" -v w=$((w1 - w0)) -v what="$label" \
    'BEGIN { printf "%s: %.2f %% of one core over %d s, %.1f wake-ups a second\n", what, (b - a) / hz / s * 100, s, w / s }'
}

for mode in $modes; do
  for run in $(seq "$runs"); do
    case $mode in
    tcp) load "headless, 10 Hz TCP receiver" "$prog" --headless --root "$tmp/tcp$run" --gps-tcp "127.0.0.1:$port" ;;
    pty) load "headless, 10 Hz pseudo-terminal receiver" "$prog" --headless --root "$tmp/pty$run" --gps-device "COM1:=$tmp/tty" ;;
    xvfb-tcp)
      if [ -z "$display" ]; then
        echo "window, 10 Hz TCP receiver: no Xvfb"
        break
      fi
      DISPLAY=$display load "window on Xvfb, 10 Hz TCP receiver" "$prog" --root "$tmp/x$run" --gps-tcp "127.0.0.1:$port"
      ;;
    esac
  done
done
