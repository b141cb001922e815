#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the build with the
# address and undefined-behaviour sanitizers, then a short run of every fuzz
# target (FUZZ_SECONDS each, default 10; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase prints its time on its way out, and the run closes with them all.
phase_times=()
phase_start=0
phase_name=""
phase() {  # phase NAME: ends the running phase (if any) and starts NAME
  local now
  now=$(date +%s)
  if [ -n "$phase_name" ]; then
    echo "-- $phase_name: $((now - phase_start)) s"
    phase_times+=("$phase_name: $((now - phase_start)) s")
  fi
  phase_name=$1
  phase_start=$now
  [ -n "$phase_name" ] && echo "== $phase_name"
  return 0
}
run_start=$(date +%s)
phase "setup"
bash scripts/setup.sh
phase "build (release)"
bash scripts/build.sh release
phase "build (sanitizer)"
bash scripts/build.sh asan
jobs=${JOBS:-$(nproc)}
# TEST_JOBS sets how many tests run at once (one a core by default: the X server
# tests want their share of a core).
test_jobs=${TEST_JOBS:-$jobs}
# The leak checker's own record of the dynamic thread storage of libraries
# loaded at run time (the network library's TLS stack) can hold a bogus range
# with this compiler's runtime and this C library; its scan then crashes after
# every test has passed. Those blocks are not followed as roots without the
# interception: a leak still shows.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A test that hangs fails after this many seconds instead of holding up the
# run; the longest test takes under a minute on a quiet machine.
test_timeout=${TEST_TIMEOUT:-900}
phase "tests (release build)"
ctest --test-dir build --output-on-failure -j "$test_jobs" --timeout "$test_timeout" | tee -a "$log"
phase "tests (sanitizer build)"
ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --timeout "$test_timeout" | tee -a "$log"
phase "plotmark (sanitizer build) reading a receiver over a pseudo-terminal and over TCP"
smoke=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$smoke"' EXIT
# A sound fix, and a sentence with a sound checksum whose latitude is garbage.
printf '%s\r\n' '$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69' \
  '$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*44' \
  '$GPGGA,123520.00,9999999.0,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*6A' >"$smoke/nmea"
feed="SYSTEM:while cat $smoke/nmea; do sleep 0.2; done"
run_plotmark() {  # what: the receiver's kind; then plotmark's own options
  local what=$1 out
  shift
  out=$(timeout 60 build-asan/app/plotmark --root "$smoke/root" --gps 1 "$@" 2>&1) ||
    { echo "$out"; echo "plotmark failed reading over $what"; exit 1; }
  grep -q '^fix ' <<<"$out" || { echo "$out"; echo "plotmark printed no fix over $what"; exit 1; }
  echo "plotmark: clean over $what"
}
socat -u "$feed" "PTY,link=$smoke/tty,raw,echo=0" 2>/dev/null & feeder=$!
for _ in $(seq 50); do [ -e "$smoke/tty" ] && break; sleep 0.1; done
run_plotmark "a pseudo-terminal" --gps-device "COM1:=$smoke/tty"
kill "$feeder" 2>/dev/null || true
port=$((20000 + RANDOM % 20000))
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "$feed" 2>/dev/null & feeder=$!
sleep 0.3
run_plotmark "TCP" --gps-tcp "127.0.0.1:$port"
kill "$feeder" 2>/dev/null || true
wait 2>/dev/null || true

if [ "${FUZZ_SECONDS:-10}" != "0" ]; then
  phase "fuzz targets"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
fi

phase ""
echo "== phase times"
for t in "${phase_times[@]}"; do echo "   $t"; done
echo "   total: $(($(date +%s) - run_start)) s"
# One closing line for both builds.
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | awk '{s+=$1} END {print s+0}')
echo "tests: $total passed, 0 failed"
