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
# A run's settings: the program applies its data folder's "Registry.pmb" at
# start-up, before the GPS simulator starts (which reads its settings then).
# Numbers are stored in thousandths: RecordingTime 1000 is one second. Every
# run logs a point a second, in metric units, and exports shapefiles when its
# log closes.
settings() {  # setting lines
  printf '%s\r\n' 'PMB' \
    'CMD_SETTING Log RecordingTime 1000 NUMBER' \
    'CMD_SETTING Log RecordingDist 0 NUMBER' \
    'CMD_SETTING UserPref AskExport 0 NUMBER' \
    'CMD_SETTING UserPref ExportType 1 NUMBER' \
    'CMD_SETTING UserPref IsMetric 1 NUMBER' \
    "$@" >"$root/Demo/Registry.pmb"
}
# A batch file: a new log of the given type, logged automatically.
batch() {  # name, log type command
  printf '%s\r\n' 'PMB' "CMD_SCOUT_NEWLOG /O \\Demo\\$1.vgp" "$2" 'CMD_SCOUT_AUTOMATIC' 'CMD_SCOUT_START' \
    >"$root/Demo/$1.pmb"
}
batch drive CMD_SCOUT_PATH
batch field CMD_SCOUT_BOUNDARY
run() {  # the batch file's name
  local args=(--root "$root" --gps-source simulator 'C\Demo' "\\Demo\\$1.pmb")
  if [ -n "$headless" ]; then args+=(--headless --unattended --quit-after "$seconds"); fi
  ./build/app/plotmark "${args[@]}"
}
# The path run drives round the field at 20 km/h with a 60 m swath.
settings 'CMD_SETTING GPS SimPattern 0 NUMBER' 'CMD_SETTING GPS SimSwath 60000 NUMBER' \
  'CMD_SETTING GPS SimSpeed 20000 NUMBER' 'CMD_SETTING Log AutoCloseDist 3000 NUMBER'
run drive
if [ -n "$headless" ]; then
  # The boundary run drives once round the field: a 100 m swath keeps it 50 m
  # inside the simulator's 417 m x 555 m field, a round of about 1540 m driven
  # in SECONDS - 5 s; the log closes itself when it comes back within one
  # second's travel of where it started, so that the boundary is one closed
  # ring with an area.
  round=$(( seconds > 13 ? seconds - 5 : 8 ))
  speed=$(awk -v r="$round" 'BEGIN { printf "%d", 1540 / r * 3.6 * 1000 }')
  close=$(awk -v r="$round" 'BEGIN { printf "%d", 1540 / r * 1.05 * 1000 }')
  settings 'CMD_SETTING GPS SimPattern 0 NUMBER' 'CMD_SETTING GPS SimSwath 100000 NUMBER' \
    "CMD_SETTING GPS SimSpeed $speed NUMBER" "CMD_SETTING Log AutoCloseDist $close NUMBER"
  run field
  echo "the path log:     $root/Demo/drive.vgp, its shapefiles: $(cd "$root/Demo" && ls drive*.shp 2>/dev/null | tr '\n' ' ')"
  echo "the boundary log: $root/Demo/field.vgp, its shapefiles: $(cd "$root/Demo" && ls field*.shp 2>/dev/null | tr '\n' ' ')"
else
  echo "the path log: $root/Demo/drive.vgp"
fi
