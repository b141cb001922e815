#!/usr/bin/env bash
# Sets up, builds and runs the program's main job on a demo device:
#   scripts/demo.sh [--headless] [SECONDS]
# The GPS simulator drives over its demo field. With a display the program
# runs in its window, logging a path, until you close it. Headless (or with
# --headless) two runs of SECONDS each (default 15): the first logs the path
# driven, the second logs the field's boundary; each run's exit sequence
# closes its log, which exports it as shapefiles beside it.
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
rm -f "$root/Demo/"drive.* "$root/Demo/"field.*
# A batch file: log every second into a new log of the given type, exporting
# shapefiles whenever a log closes.
batch() {  # name, log type command
  printf '%s\r\n' 'PMB' \
    'CMD_SETTING Log RecordingTime 1 NUMBER' \
    'CMD_SETTING Log RecordingDist 0 NUMBER' \
    'CMD_SETTING UserPref AskExport 0 NUMBER' \
    'CMD_SETTING UserPref ExportType 1 NUMBER' \
    "CMD_SCOUT_NEWLOG /O \\Demo\\$1.vgp" \
    "$2" 'CMD_SCOUT_AUTOMATIC' 'CMD_SCOUT_START' >"$root/Demo/$1.pmb"
}
batch drive CMD_SCOUT_PATH
batch field CMD_SCOUT_BOUNDARY
run() {  # the batch file's name
  local args=(--root "$root" --gps-source simulator 'C\Demo' "\\Demo\\$1.pmb")
  if [ -n "$headless" ]; then args+=(--headless --unattended --quit-after "$seconds"); fi
  ./build/app/plotmark "${args[@]}"
}
run drive
if [ -n "$headless" ]; then
  run field
  echo "the path log:     $root/Demo/drive.vgp, its shapefiles: $(cd "$root/Demo" && ls drive*.shp 2>/dev/null | tr '\n' ' ')"
  echo "the boundary log: $root/Demo/field.vgp, its shapefiles: $(cd "$root/Demo" && ls field*.shp 2>/dev/null | tr '\n' ' ')"
else
  echo "the path log: $root/Demo/drive.vgp"
fi
