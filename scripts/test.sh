#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the build with the
# address and undefined-behaviour sanitizers, then a short run of every fuzz
# target (FUZZ_SECONDS each, default 20; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
bash scripts/build.sh asan
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "== tests (release build)"
ctest --test-dir build --output-on-failure -j "$jobs" | tee -a "$log"
echo "== tests (sanitizer build)"
ctest --test-dir build-asan --output-on-failure -j "$jobs" | tee -a "$log"
if [ "${FUZZ_SECONDS:-20}" != "0" ]; then
  echo "== fuzz targets"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
fi

# One closing line for both builds.
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | awk '{s+=$1} END {print s+0}')
echo "tests: $total passed, 0 failed"
