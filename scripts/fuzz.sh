#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time, all at once:
#   scripts/fuzz.sh [seconds per target, default 20]
# Seeds come from the fuzz_corpus folder beside each target; inputs found on
# the way go to build-fuzz/corpus, crashes to build-fuzz/artifacts (a crash
# fails the run and becomes a test case).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
bash scripts/build.sh fuzz
mkdir -p build-fuzz/artifacts build-fuzz/logs
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# target name : seed folder
targets=(
  "xml_reader_fuzz:foundation/formats/fuzz_corpus/xml"
  "ini_file_fuzz:foundation/formats/fuzz_corpus/ini"
  "dbf_file_fuzz:foundation/formats/fuzz_corpus/dbf"
  "line_tokenizer_fuzz:foundation/text/fuzz_corpus/tokenizer"
)
pids=()
for t in "${targets[@]}"; do
  name=${t%%:*}
  seeds=${t#*:}
  bin=$(find build-fuzz -type f -name "$name" -perm -u+x | head -n 1)
  if [ -z "$bin" ]; then echo "fuzz target $name was not built" >&2; exit 1; fi
  mkdir -p "build-fuzz/corpus/$name"
  echo "== fuzzing $name for ${seconds}s"
  "$bin" "build-fuzz/corpus/$name" "$seeds" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" \
    >"build-fuzz/logs/$name.log" 2>&1 &
  pids+=("$!:$name")
done
failed=0
for p in "${pids[@]}"; do
  pid=${p%%:*}
  name=${p#*:}
  if wait "$pid"; then
    echo "   $name: $(grep -E '^stat::number_of_executed_units' "build-fuzz/logs/$name.log" | awk '{print $2}') runs, no failure"
  else
    echo "   $name FAILED: see build-fuzz/logs/$name.log and build-fuzz/artifacts/" >&2
    tail -n 40 "build-fuzz/logs/$name.log" >&2
    failed=1
  fi
done
exit $failed
