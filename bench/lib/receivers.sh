# Sourced by the benchmarks that run `plotmark` with a receiver: a scratch
# folder "$tmp" holding one epoch (GGA and RMC) in "$tmp/nmea", removed at
# exit with every helper process listed in "helpers".
tmp=$(mktemp -d)
helpers=()
trap 'for h in "${helpers[@]}"; do kill "$h" 2>/dev/null; done; rm -rf "$tmp"' EXIT
printf '%s\r\n' '$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69' \
  '$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*44' >"$tmp/nmea"

# A TCP receiver on 127.0.0.1 PORT that sends the epoch every PERIOD seconds.
tcp_receiver() {
  socat "TCP-LISTEN:$1,bind=127.0.0.1,reuseaddr,fork" "SYSTEM:while cat $tmp/nmea; do sleep $2; done" 2>/dev/null &
  helpers+=($!)
}

# A receiver on a pseudo-terminal reached through LINK that sends the epoch
# every PERIOD seconds; returns once the link exists.
pty_receiver() {
  socat -u "SYSTEM:while cat $tmp/nmea; do sleep $2; done" "PTY,link=$1,raw,echo=0" 2>/dev/null &
  helpers+=($!)
  for _ in $(seq 50); do [ -e "$1" ] && break; sleep 0.1; done
}

# load SECONDS LABEL COMMAND...: runs COMMAND, ended by a signal, and prints the
# CPU time of the process over SECONDS after a settling time (from /proc), the
# wake-ups of its threads (voluntary context switches) and its resident size.
load() {
  local seconds=$1 label=$2 pid t0 t1 w0 w1 rss
  shift 2
  "$@" --quit-after $((seconds + 60)) >/dev/null 2>&1 &
  pid=$!
  sleep 4
  # Each thread's count, by its id; a thread may end between the listing and
  # the read, and one that ends within the stretch takes its count with it.
  wakes() {
    local t
    for t in /proc/"$pid"/task/*; do
      awk -v tid="${t##*/}" '/^voluntary_ctxt_switches/ {print tid, $2}' "$t/status" 2>/dev/null || true
    done
  }
  t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  w0=$(wakes)
  sleep "$seconds"
  t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  w1=$(wakes)
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"
  wait "$pid" || true
  awk -v a="$t0" -v b="$t1" -v s="$seconds" -v hz="$(getconf CLK_TCK)" -v rss="$rss" -v what="$label" \
    -v w="$(awk 'NR == FNR {before[$1] = $2; next} {n += $2 - before[$1]} END {print n + 0}' <(echo "$w0") <(echo "$w1"))" \
    'BEGIN { printf "%s: %.2f %% of one core over %d s, %.1f wake-ups a second, %d KB resident\n",
             what, (b - a) / hz / s * 100, s, w / s, rss }'
}
