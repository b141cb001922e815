#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the build with the
# address and undefined-behaviour sanitizers, then a short run of every fuzz
# target (FUZZ_SECONDS each, default 10; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase prints its time on its way out (and the processor time of what
# ended in it, which a busy machine does not stretch), and the run closes with
# them all.
phase_times=()
phase_start=0
phase_cpu=0
phase_name=""
times_file=$(mktemp)
cpu_seconds() {  # the processor time of every child waited for so far (in the shell itself)
  times >"$times_file"
  tail -n 1 "$times_file" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } printf "%d", s }'
}
phase() {  # phase NAME: ends the running phase (if any) and starts NAME
  local now cpu
  now=$(date +%s)
  cpu_seconds >"$times_file.cpu"
  cpu=$(cat "$times_file.cpu")
  if [ -n "$phase_name" ]; then
    phase_times+=("$phase_name: $((now - phase_start)) s (processor $((cpu - phase_cpu)) s)")
    echo "-- ${phase_times[-1]}"
  fi
  phase_name=$1
  phase_start=$now
  phase_cpu=$cpu
  [ -n "$phase_name" ] && echo "== $phase_name"
  return 0
}
run_start=$(date +%s)
phase "setup"
bash scripts/setup.sh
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
side_log=$(mktemp)
side=""
# The command beside the tests runs in a process group of its own, ended with the run.
trap 'rm -f "$log" "$side_log" "$times_file" "$times_file.cpu"; [ -z "$side" ] || kill -- "-$side" 2>/dev/null || true' EXIT
# A test that hangs fails after this many seconds instead of holding up the
# run; the longest test takes under a minute on a quiet machine.
test_timeout=${TEST_TIMEOUT:-900}
# Much of a test's time is spent waiting (for a program it started, a peer, a
# timer): a build step runs beside each test run at the lowest priority and
# takes the cores the tests leave idle, never the tests' own share.
beside() {  # a command to run beside the tests, its output kept for later
  nice -n 19 setsid "$@" >"$side_log" 2>&1 &
  side=$!
}
after_beside() {  # waits for the command beside the tests and shows its output
  local status=0
  wait "$side" || status=$?
  side=""
  cat "$side_log"
  return $status
}
phase "build (release)"
PLOTMARK_BUILD_BENCH=0 bash scripts/build.sh release
phase "tests (release build), the sanitizer build beside them"
beside bash scripts/build.sh asan
ctest --test-dir build --output-on-failure -j "$test_jobs" --timeout "$test_timeout" | tee -a "$log"
phase "build (sanitizer), what the tests left of it"
after_beside
phase "tests (sanitizer build), the benchmarks and each batched source compiled on its own beside them"
# A unity batch can hide a source that leans on a batch-mate's includes: each
# is compiled alone, without making code (scripts/check_compiles_alone.py).
# The benchmarks are built (scripts/bench.sh runs them).
beside bash -c 'if grep -q "^build benchmarks:" build/build.ninja; then cmake --build build -j "$1" --target benchmarks; fi &&
  python3 scripts/check_compiles_alone.py build-asan -j "$1"' check "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --timeout "$test_timeout" | tee -a "$log"
phase "benchmarks and sources compiled on their own, what the tests left of it"
after_beside
phase "plotmark (sanitizer build) reading a receiver over a pseudo-terminal and over TCP"
smoke=$(mktemp -d)
trap 'rm -f "$log" "$side_log" "$times_file" "$times_file.cpu"; rm -rf "$smoke"; [ -z "$side" ] || kill -- "-$side" 2>/dev/null || true' EXIT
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
  # The fuzz targets were built with the sanitizer tree.
  PLOTMARK_FUZZ_BUILT=1 bash scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
fi

phase ""
echo "== phase times"
for t in "${phase_times[@]}"; do echo "   $t"; done
cpu_seconds >"$times_file.cpu"
echo "   total: $(($(date +%s) - run_start)) s (processor $(cat "$times_file.cpu") s) on $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
# One closing line for both builds.
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | awk '{s+=$1} END {print s+0}')
echo "tests: $total passed, 0 failed"
