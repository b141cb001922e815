#!/usr/bin/env bash
# Sets up, builds and runs the program's main job on a demo device:
#   scripts/demo.sh [--headless] [SECONDS]
# The GPS simulator drives over its demo field while a batch file logs a path.
# With a display the program runs in its window until you close it; headless
# (or with --headless) it runs SECONDS (default 15) and runs its exit sequence.
set -euo pipefail
cd "$(dirname "$0")/.."
headless=""
if [ "${1:-}" = "--headless" ]; then headless=--headless; shift; fi
seconds=${1:-15}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then headless=--headless; fi
bash scripts/setup.sh >/dev/null
bash scripts/build.sh release >/dev/null
root=${PLOTMARK_DEMO_ROOT:-/tmp/plotmark-demo}
mkdir -p "$root/Demo"
rm -f "$root/Demo/drive.vgp" "$root/Demo/drive.vsn"
# The batch file: log every second, a new path log, path, automatic, start.
printf '%s\r\n' 'PMB' \
  'CMD_SETTING Log RecordingTime 1 NUMBER' \
  'CMD_SETTING Log RecordingDist 0 NUMBER' \
  'CMD_SCOUT_NEWLOG /O \Demo\drive.vgp' \
  'CMD_SCOUT_PATH' 'CMD_SCOUT_AUTOMATIC' 'CMD_SCOUT_START' >"$root/Demo/demo.pmb"
args=(--root "$root" --gps-source simulator 'C\Demo' '\Demo\demo.pmb')
if [ -n "$headless" ]; then args+=(--headless --quit-after "$seconds"); fi
./build/app/plotmark "${args[@]}"
echo "the path log: $root/Demo/drive.vgp ($(stat -c %s "$root/Demo/drive.vgp" 2>/dev/null || echo 0) bytes)"
