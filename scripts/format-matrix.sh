#!/usr/bin/env bash
# Every file of the format matrix: pairs and triples of real recordings of eight formats, with garbage
# between, cut mid-frame, short parts, split streams, appended recordings of other weeks and eras, and short
# parts put after every one of a recording's first frames and many more, each compared with the union of
# its parts converted alone; prints a table. With a seed, the cuts, gaps, short parts and places are drawn at
# random from it; with a text, only the cases whose kind and name hold it. JOBS processes (4) share the cases.
# Usage: scripts/format-matrix.sh [BUILD_DIR] [SEED] [TEXT]
set -euo pipefail
build=${1:-build}
seed=${2:-0}
filter=${3:-}
jobs=${JOBS:-4}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
for ((k = 0; k < jobs; ++k)); do
  env KVL_FORMAT_MATRIX=all KVL_FORMAT_MATRIX_SEED="$seed" KVL_FORMAT_MATRIX_FILTER="$filter" \
    KVL_FORMAT_MATRIX_PART="$k/$jobs" "$build/tests/matrix/readraw_format_matrix" \
    --gtest_brief=1 --gtest_filter='Shards/FormatChanges.GiveTheUnionOfTheirParts/0' >"$out/$k" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
# The table once, its heading first, then the shares' counts added up.
grep -h '^kind ' "$out/0" | head -1
grep -h -E '^(pair|triple|garbage|cut|short|split|appended|stray|three|records|nav|weekless|era|place|tail) ' "$out"/* || true
awk '/^format matrix:/ { p += $3; a += $5; k += $11 } END { printf "format matrix: %d of %d cases as their parts give, %d known to fail\n", p, a, k }' "$out"/*
exit $status
