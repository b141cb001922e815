#!/usr/bin/env bash
# Line coverage of the product code: builds build-cov (gcc, --coverage, no
# optimisation), runs the tests (all, or those matching the ctest regular
# expression given) and prints the lines run per source file (tests, test
# helpers and benchmarks aside) and in all.
#   scripts/coverage.sh [CTEST_REGEX] [FILE_FILTER...]
# FILE_FILTER narrows the listing, e.g. 'jobs/current/job_neighbours.cpp';
# TARGETS="plotmark app_tests" builds only those targets (tests of programs
# not built count as not run).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$PWD/.cache/ccache}
cmake -S . -B build-cov -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLOTMARK_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_C_FLAGS=--coverage -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" \
  -DCMAKE_C_FLAGS_DEBUG="-O0 -g0" -DCMAKE_EXE_LINKER_FLAGS=--coverage \
  -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
# shellcheck disable=SC2086
cmake --build build-cov -j "$jobs" ${TARGETS:+--target $TARGETS}
find build-cov -name '*.gcda' -delete
regex=${1:-.}
shift || true
ctest --test-dir build-cov -j "$jobs" -R "$regex" --output-on-failure || true
filters=()
for f in "$@"; do filters+=(--filter "$f"); done
if [ ${#filters[@]} -eq 0 ]; then
  filters=(--filter '(platform|foundation|positioning|records|jobs|devices|vra|mapdoc|mapview|exchange|sync|guidance|app|gpsif|branding|install)/')
fi
gcovr -r . build-cov "${filters[@]}" --exclude '.*_test\.cpp' --exclude '.*test_env\.h' \
  --exclude 'testing/' --exclude 'bench/' --exclude '.*_fuzz\.cpp' --exclude 'build-cov/' \
  --gcov-ignore-parse-errors -s
