#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [release|asan|fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
export CCACHE_DIR=${CCACHE_DIR:-$PWD/.cache/ccache}
jobs=${JOBS:-$(nproc)}
case "$kind" in
  release)
    # Line tables are enough for backtraces and profiles, and build much faster
    # than full debug information.
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
    cmake --build build -j "$jobs"
    ;;
  asan)
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLOTMARK_SANITIZE=ON -DPLOTMARK_BENCH=OFF \
      -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" >/dev/null
    cmake --build build-asan -j "$jobs"
    ;;
  fuzz)
    # The libFuzzer targets, built with clang in a tree of their own.
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOTMARK_FUZZ=ON \
      -DPLOTMARK_TESTS=OFF -DPLOTMARK_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target plotmark_fuzz
    ;;
  *)
    echo "usage: scripts/build.sh [release|asan|fuzz]" >&2
    exit 2
    ;;
esac
