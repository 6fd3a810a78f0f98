#!/usr/bin/env bash
# Every case of bytes that are no frame between the frames of one epoch: NMEA sentences of a real log, a
# receiver's replies, zeros and random bytes of lengths from 1 byte to 256 KiB after each of many frames of
# recordings of every format whose epochs span several frames, and sentences before every frame of one
# type; each compared with the recording without them converted alone. Prints the cases that fail and the
# counts. With a text, only the cases whose name holds it. JOBS processes (4) share the cases.
# Usage: scripts/between-frames-matrix.sh [BUILD_DIR] [TEXT]
set -euo pipefail
build=${1:-build}
filter=${2:-}
jobs=${JOBS:-4}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
for ((k = 0; k < jobs; ++k)); do
  env KVL_BETWEEN_FRAMES=all KVL_BETWEEN_FRAMES_FILTER="$filter" KVL_BETWEEN_FRAMES_PART="$k/$jobs" \
    "$build/tests/matrix/readraw_between_frames" --gtest_brief=1 \
    --gtest_filter='Shards/BetweenFrames.NonFrameBytesLeaveTheEpochWhole/0' >"$out/$k" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
grep -h '^FAIL ' "$out"/* | sort || true
awk '/^between frames:/ { p += $3; a += $5 } END { printf "between frames: %d of %d cases as the recording alone gives\n", p, a }' "$out"/*
exit $status
