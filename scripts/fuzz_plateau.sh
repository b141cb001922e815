#!/usr/bin/env bash
# Runs fuzz targets until their coverage stops growing: each target runs until
# neither its edge coverage ("cov") nor its features ("ft") have grown for
# QUIET seconds (default 600), or for LIMIT seconds at most (default 7200).
#   scripts/fuzz_plateau.sh [target name...]     (all targets when none given)
# FUZZ_JOBS targets run at once (default: the number of cores). The corpus of
# each target is kept in build-asan/fuzz/corpus, so a later run goes on from
# it. One line a target at the end: executions, cov, ft and whether it had
# stopped growing. The targets and their seeds are those of scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
quiet=${QUIET:-600}
limit=${LIMIT:-7200}
bash scripts/build.sh fuzz
out=build-asan/fuzz
mkdir -p "$out/artifacts" "$out/plateau"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=${FUZZ_JOBS:-$(nproc)}
mapfile -t targets < <(sed -n '/^targets=(/,/^)/{s/^  "\(.*\)"$/\1/p}' scripts/fuzz.sh)
if [ $# -gt 0 ]; then
  chosen=()
  for t in "${targets[@]}"; do
    for want in "$@"; do [ "${t%%:*}" = "$want" ] && chosen+=("$t"); done
  done
  targets=("${chosen[@]}")
fi

# The last "cov: N ft: M" a libFuzzer log printed, as "N M".
coverage() { grep -aoE 'cov: [0-9]+ ft: [0-9]+' "$1" | tail -n 1 | awk '{print $2, $4}'; }

run_one() {  # target spec
  local name=${1%%:*} rest=${1#*:} seeds maxlen=65536 bin log pid start last now seen cur plateau=no
  seeds=${rest%%:*}
  [ "$seeds" != "$rest" ] && maxlen=${rest#*:}
  bin=$(find build-asan -type f -name "$name" -perm -u+x | head -n 1)
  [ -n "$bin" ] || { echo "$name: not built"; return 1; }
  log="$out/plateau/$name.log"
  mkdir -p "$out/corpus/$name"
  "$bin" "$out/corpus/$name" "$seeds" -max_len="$maxlen" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" >"$log" 2>&1 &
  pid=$!
  start=$(date +%s) last=$start seen=""
  while kill -0 "$pid" 2>/dev/null; do
    sleep 15
    now=$(date +%s)
    cur=$(coverage "$log")
    if [ "$cur" != "$seen" ]; then seen=$cur last=$now; fi
    if [ $((now - last)) -ge "$quiet" ]; then plateau=yes; break; fi
    [ $((now - start)) -ge "$limit" ] && break
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  elif ! wait "$pid"; then
    echo "$name FAILED after $(( $(date +%s) - start ))s: see $log and $out/artifacts/"
    return 1
  fi
  read -r cov ft <<<"$(coverage "$log")"
  echo "$name: $(grep -a '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions in" \
    "$(( $(date +%s) - start ))s, cov $cov, ft $ft, stopped growing: $plateau"
}

failed=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do wait -n || failed=1; running=$((running - 1)); done
exit $failed
