#!/usr/bin/env bash
# Sets up, builds and runs the program: scripts/run.sh [plotmark options]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
exec ./build/app/plotmark "$@"
