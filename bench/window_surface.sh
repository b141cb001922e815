#!/usr/bin/env bash
# `plotmark` with a window on an X server without a GPU (Xvfb): what the
# window's surface costs, for the start page at 480x640.
# - the first frame: from exec to the first list of shown windows the program
#   writes (PLOTMARK_WINDOW_LIST), which it writes right after presenting;
# - the resident size and the threads 3 s after start (from /proc);
# - whether a GL driver is mapped (Mesa's llvmpipe, libGLX);
# - the start page's pixels, captured from the X server, compared between the
#   runs (they must be the same, pixel for pixel).
# Each run is made twice: with SDL's GL-backed framebuffer forced
# (SDL_FRAMEBUFFER_ACCELERATION=1, what SDL chose before the program chose
# the surface itself) and as the program chooses. PLOTMARK_BEFORE names a
# binary to run for the first figures instead (a build of the commit
# before); RUNS (default 5) runs each, with medians.
# Goal: without a GPU no GL is mapped; the first frame and the memory of the
# plain framebuffer.
set -euo pipefail
cd "$(dirname "$0")/.."
prog=${PLOTMARK:-build/app/plotmark}
before=${PLOTMARK_BEFORE:-}
runs=${RUNS:-5}
size=${SIZE:-480x640}
command -v Xvfb >/dev/null || { echo "no Xvfb" >&2; exit 1; }
tmp=$(mktemp -d)
helpers=()
trap 'for h in "${helpers[@]}"; do kill "$h" 2>/dev/null; done; rm -rf "$tmp"' EXIT

exec 3< <(Xvfb -displayfd 1 -screen 0 800x700x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
helpers+=("$xvfb")
read -r -t 30 number <&3
display=":$number"

# run LABEL BINARY [ENV...]: one start of the program; prints the figures and
# keeps the picture of the start page in $tmp/LABEL.png.
run() {
  local label=$1 binary=$2 root list t0 t1 pid rss threads gl
  shift 2
  root=$(mktemp -d -p "$tmp")
  list="$root/windows.txt"
  t0=$EPOCHREALTIME
  env DISPLAY="$display" PLOTMARK_WINDOW_LIST="$list" "$@" "$binary" --root "$root" --screen "$size" --quit-after 8 \
    >/dev/null 2>&1 &
  pid=$!
  while [ ! -s "$list" ] || ! grep -q "Field Record Job" "$list"; do
    kill -0 "$pid" 2>/dev/null || { echo "$label: the program ended before its first frame" >&2; return 1; }
    sleep 0.002
  done
  t1=$EPOCHREALTIME
  sleep "$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { d = 3 - (b - a); print (d > 0 ? d : 0) }')"
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  threads=$(awk '/^Threads/ {print $2}' "/proc/$pid/status")
  gl=$(grep -cE 'swrast_dri|llvmpipe|libGLX_mesa|libGL\.so|libgallium|libLLVM' "/proc/$pid/maps" || true)
  import -display "$display" -window root -crop "${size/x/x}+0+0" "$tmp/$label.png" 2>/dev/null || true
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v a="$t0" -v b="$t1" -v rss="$rss" -v th="$threads" -v gl="$gl" -v what="$label" \
    'BEGIN { printf "%s %.0f %.1f %d %d\n", what, (b - a) * 1000, rss / 1024, th, gl }' >>"$tmp/figures"
}

for i in $(seq "$runs"); do
  if [ -n "$before" ]; then run before "$before"; else run before "$prog" SDL_FRAMEBUFFER_ACCELERATION=1; fi
  run after "$prog"
done

printf '%-8s %14s %12s %8s %14s\n' "" "first frame" "resident" "threads" "GL mappings"
for label in before after; do
  awk -v l="$label" '$1 == l {print}' "$tmp/figures" | sort -n -k2,2 | awk -v l="$label" '
    { t[NR] = $2; r[NR] = $3; th[NR] = $4; g[NR] = $5 }
    END { m = int((NR + 1) / 2); printf "%-8s %11.0f ms %8.1f MiB %8d %14d   (median of %d)\n", l, t[m], r[m], th[m], g[m], NR }'
done
if [ -s "$tmp/before.png" ] && [ -s "$tmp/after.png" ]; then
  differ=$(compare -metric AE "$tmp/before.png" "$tmp/after.png" null: 2>&1 || true)
  echo "start page pixels that differ between the two: $differ"
fi
