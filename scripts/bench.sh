#!/usr/bin/env bash
# Builds and runs every benchmark under bench/ (never part of the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
shopt -s nullglob
for b in build/bench/*_bench; do
  echo "== $b"
  "$b" "$@"
done
for s in bench/*.sh; do
  echo "== $s"
  bash "$s"
done
