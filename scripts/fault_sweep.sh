#!/usr/bin/env bash
# Sweeps the platform's failure switch over a user's day, call by call:
#   [SHARES=N] [DAY=NAME] scripts/fault_sweep.sh [BUILD_DIR] [KIND...]
# BUILD_DIR is build (default) or build-asan; KIND is one of open, create,
# write, sync, rename, remove, list, thread, threadlate, serialopen,
# serialwrite, connect (default: all). Every call of the kind that a clean day
# makes fails in turn, one run each; after each run the program must have
# ended by itself, said what failed, kept every stored file whole and started
# cleanly again. SHARES (default 1) runs each kind's calls as that many
# shares side by side. Prints one line of figures per kind (summed over its
# shares) and the faults found. Without DAY the day is the batch files' day
# (FaultSweepOfKind); DAY names a day walked by taps (testing/swept_day.h:
# JobDay, JobDayAgain, JobDayCut, and what others registered), whose kinds
# are those it registered; DAY=all sweeps every registered day in turn. In
# every day a failure that is said, and a failed save of a file the day makes,
# must be said naming the file the failed call was on. A day registered as cut
# (JobDayCut) is killed at each call (kill -9) instead of failing it, and its
# figures count the cut points after which the next start left a fault
# ("runs faulted").
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
kinds=("$@")
if [ ${#kinds[@]} -eq 0 ]; then
  kinds=(open create write sync rename remove list thread threadlate serialopen serialwrite connect)
fi
shares=${SHARES:-1}
day=${DAY:-}
tests=$build/app/shell/app_tests
[ -x "$tests" ] || tests=$(find "$build" -name app_tests -type f -perm -u+x | head -1)
if [ -z "$tests" ]; then
  echo "fault_sweep: no app_tests in $build; build it first (scripts/build.sh)" >&2
  exit 2
fi
if [ "$day" = all ]; then
  # Every registered day, each with the kinds asked for (all of its own by
  # default), one after another.
  status=0
  days=$("$tests" --gtest_list_tests --gtest_filter='Days/SweptDay.*' | sed -nE 's|^  [A-Za-z]+/([A-Za-z0-9]+)_[a-z]+ .*|\1|p' | sort -u)
  for each in $days; do
    own=$("$tests" --gtest_list_tests --gtest_filter="Days/SweptDay.*/${each}_*" | sed -nE "s|^  [A-Za-z]+/${each}_([a-z]+) .*|\1|p")
    wanted=()
    for kind in $own; do
      if [ ${#kinds[@]} -eq 12 ] || [[ " ${kinds[*]} " == *" $kind "* ]]; then wanted+=("$kind"); fi
    done
    [ ${#wanted[@]} -eq 0 ] && continue
    DAY=$each SHARES=$shares "$0" "$build" "${wanted[@]}" || status=1
  done
  exit $status
fi
log=$(mktemp -d)/sweep
status=0
for kind in "${kinds[@]}"; do
  pids=()
  for ((share = 0; share < shares; ++share)); do
    if [ -n "$day" ]; then filter="Days/SweptDay.*/${day}_$kind"; else filter="Kinds/FaultSweepOfKind.*/$kind"; fi
    PLOTMARK_FAULT_SWEEP="all:$share/$shares" "$tests" --gtest_filter="$filter" \
      >"$log.$kind.$share" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  # "sweep [DAY] K: C calls in a clean day, R runs, I injected, F reported a failure[, L run again longer]
  #  [, N runs faulted][, first fault found at X | , faults at X,Y]"
  cat "$log.$kind".* | grep -h '^sweep ' | sed -E 's/^sweep [^:]*: //' | awk -v kind="${day:+$day }$kind" '
    { calls = $1; runs += $7; injected += $9; reported += $11
      if (match($0, /[0-9]+ run again longer/)) longer += substr($0, RSTART, RLENGTH) + 0
      if (match($0, /[0-9]+ runs faulted/)) faulted += substr($0, RSTART, RLENGTH) + 0
      if (match($0, /first fault found at .*/)) faults = faults " " substr($0, RSTART + 21, RLENGTH - 21)
      if (match($0, /, faults at .*/)) faults = faults " " substr($0, RSTART + 12, RLENGTH - 12); n++ }
    END { if (n == 0) { print "sweep " kind ": no figures"; exit }
          printf "sweep %s: %s calls in a clean day, %d runs, %d injected, %d reported a failure, %d run again longer, %d runs faulted%s\n",
                 kind, calls, runs, injected, reported, longer, faulted, faults == "" ? "" : ", faults at" faults }'
  cat "$log.$kind".* | grep -h -A3 'Failure$' | head -40
done
echo "full output: $log.*"
exit $status
