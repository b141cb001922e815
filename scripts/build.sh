#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [release|asan|fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
export CCACHE_DIR=${CCACHE_DIR:-$PWD/.cache/ccache}
# The tests' precompiled headers are rebuilt with every fresh tree: ccache may
# reuse what it compiled against them (the header carries no timestamp).
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
jobs=${JOBS:-$(nproc)}
# Both trees build without a warning; PLOTMARK_WERROR=OFF lets a work in
# progress build with some.
werror=${PLOTMARK_WERROR:-ON}
case "$kind" in
  release)
    # Line tables are enough for backtraces and profiles, and build much faster
    # than full debug information.
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOTMARK_WERROR="$werror" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
    cmake --build build -j "$jobs"
    # The benchmarks, unless PLOTMARK_BUILD_BENCH=0 (the test script builds
    # them beside the tests).
    if [ "${PLOTMARK_BUILD_BENCH:-1}" = 1 ] && grep -q '^build benchmarks:' build/build.ninja; then
      cmake --build build -j "$jobs" --target benchmarks
    fi
    ;;
  asan | fuzz)
    # The sanitizer tree, built with clang: its tests run under the address and
    # undefined-behaviour sanitizers, and the same instrumented libraries serve
    # the libFuzzer targets, so one tree does both jobs.
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLOTMARK_SANITIZE=ON -DPLOTMARK_WERROR="$werror" \
      -DPLOTMARK_FUZZ=ON -DPLOTMARK_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
    if [ "$kind" = fuzz ]; then
      cmake --build build-asan -j "$jobs" --target plotmark_fuzz
    else
      cmake --build build-asan -j "$jobs"
    fi
    ;;
  *)
    echo "usage: scripts/build.sh [release|asan|fuzz]" >&2
    exit 2
    ;;
esac
