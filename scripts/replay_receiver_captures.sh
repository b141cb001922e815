#!/usr/bin/env bash
# Replays every receiver capture (positioning/gps/captures) through every
# road and every combination of pieces, pauses, line speeds and cuts, and
# through each edge of a connection with every capture (the
# tests run a short form): bash scripts/replay_receiver_captures.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
PLOTMARK_REPLAY_ALL=1 PLOTMARK_SOURCE_DIR="$here" "$build/positioning/positioning_tests" --gtest_filter='ReceiverReplayTest.*:ReceiverEdgeTest.*'
