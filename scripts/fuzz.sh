#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time, in parallel
# batches of as many targets as there are cores:
#   scripts/fuzz.sh [seconds per target, default 10] [target name...]
# FUZZ_JOBS sets the batch size (e.g. FUZZ_JOBS=3 on a shared machine), so a
# long run is `FUZZ_JOBS=3 scripts/fuzz.sh 3600`.
# Seeds come from the fuzz_corpus folder beside each target; inputs found on
# the way go to build-asan/fuzz/corpus, crashes to build-asan/fuzz/artifacts
# (a crash fails the run and becomes a test case). The targets live in the
# sanitizer tree, whose libraries are instrumented for them.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
# PLOTMARK_FUZZ_BUILT=1: the sanitizer tree is built already (as the test script does).
[ "${PLOTMARK_FUZZ_BUILT:-0}" = 1 ] || bash scripts/build.sh fuzz
out=build-asan/fuzz
mkdir -p "$out/artifacts" "$out/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=${FUZZ_JOBS:-$(nproc)}

# target name : seed folder [: longest input, 65536 unless given; readers whose
# inputs are a few records or lines long only slow down on longer ones]
targets=(
  "xml_reader_fuzz:foundation/formats/fuzz_corpus/xml"
  "ini_file_fuzz:foundation/formats/fuzz_corpus/ini"
  "dbf_file_fuzz:foundation/formats/fuzz_corpus/dbf"
  "line_tokenizer_fuzz:foundation/text/fuzz_corpus/tokenizer"
  "layer_log_file_fuzz:mapdoc/logs/fuzz_corpus/vgp:8192"
  "gpl_file_fuzz:mapdoc/logs/fuzz_corpus/gpl:8192"
  "shape_file_fuzz:mapdoc/shapefile/fuzz_corpus/shp"
  "legend_fuzz:mapdoc/legend/fuzz_corpus/lgd"
  "batch_commands_fuzz:mapdoc/batch/fuzz_corpus/batch:4096"
  "gps_parser_fuzz:positioning/gps/fuzz_corpus/nmea"
  "zip_archive_fuzz:sync/fuzz_corpus/zip"
  "link_message_fuzz:sync/fuzz_corpus/link"
  "driver_replies_fuzz:devices/drivers/fuzz_corpus/replies:4096"
  "job_file_fuzz:jobs/opfile/fuzz_corpus/job:16384"
  "real_time_job_fuzz:vra/fuzz_corpus/rtj:8192"
  "image_fuzz:platform/gdi/fuzz_corpus/pictures"
  "help_fuzz:app/help"
)
if [ $# -gt 0 ]; then
  chosen=()
  for t in "${targets[@]}"; do
    for want in "$@"; do [ "${t%%:*}" = "$want" ] && chosen+=("$t"); done
  done
  targets=("${chosen[@]}")
fi

failed=0
report() {
  local pid=$1 name=$2
  if wait "$pid"; then
    echo "   $name: $(grep -E '^stat::number_of_executed_units' "$out/logs/$name.log" | awk '{print $2}') runs, no failure"
  else
    echo "   $name FAILED: see $out/logs/$name.log and $out/artifacts/" >&2
    tail -n 40 "$out/logs/$name.log" >&2
    failed=1
  fi
}
pids=()
for t in "${targets[@]}"; do
  name=${t%%:*}
  rest=${t#*:}
  seeds=${rest%%:*}
  maxlen=65536
  [ "$seeds" != "$rest" ] && maxlen=${rest#*:}
  bin=$(find build-asan -type f -name "$name" -perm -u+x | head -n 1)
  if [ -z "$bin" ]; then echo "fuzz target $name was not built" >&2; exit 1; fi
  mkdir -p "$out/corpus/$name"
  echo "== fuzzing $name for ${seconds}s"
  "$bin" "$out/corpus/$name" "$seeds" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" \
    >"$out/logs/$name.log" 2>&1 &
  pids+=("$!:$name")
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    for p in "${pids[@]}"; do report "${p%%:*}" "${p#*:}"; done
    pids=()
  fi
done
for p in "${pids[@]}"; do report "${p%%:*}" "${p#*:}"; done
exit $failed
