#!/usr/bin/env bash
# Sweeps the platform's failure switch over a user's day, call by call:
#   scripts/fault_sweep.sh [BUILD_DIR] [KIND...]
# BUILD_DIR is build (default) or build-asan; KIND is one of open, create,
# write, sync, rename, remove, list, thread, threadlate, serialopen,
# serialwrite, connect (default: all). Every call of the kind that a clean day
# makes fails in turn, one run each; after each run the program must have
# ended by itself, said what failed, kept every stored file whole and started
# cleanly again. Prints one line of figures per kind and the faults found.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
kinds=("$@")
if [ ${#kinds[@]} -eq 0 ]; then
  kinds=(open create write sync rename remove list thread threadlate serialopen serialwrite connect)
fi
tests=$build/app/shell/app_tests
[ -x "$tests" ] || tests=$(find "$build" -name app_tests -type f -perm -u+x | head -1)
if [ -z "$tests" ]; then
  echo "fault_sweep: no app_tests in $build; build it first (scripts/build.sh)" >&2
  exit 2
fi
log=$(mktemp -d)/sweep
status=0
for kind in "${kinds[@]}"; do
  PLOTMARK_FAULT_SWEEP=all "$tests" --gtest_filter="Kinds/FaultSweepOfKind.*/$kind" >"$log.$kind" 2>&1 || status=1
  grep -h '^sweep ' "$log.$kind" || echo "sweep $kind: no figures (see $log.$kind)"
  grep -h -A3 'Failure$' "$log.$kind" | head -40
done
echo "full output: $log.*"
exit $status
