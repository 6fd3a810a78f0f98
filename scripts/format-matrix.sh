#!/usr/bin/env bash
# Every file of the format matrix: pairs and triples of real recordings of eight formats, with garbage
# between, cut mid-frame, short parts, split streams and appended recordings, each compared with the union
# of its parts converted alone; prints a table. With a seed, the cuts, gaps and short parts are drawn at
# random from it; with a text, only the cases whose kind and name hold it.
# Usage: scripts/format-matrix.sh [BUILD_DIR] [SEED] [TEXT]
set -euo pipefail
build=${1:-build}
seed=${2:-0}
filter=${3:-}
only=()
[[ -z "$filter" ]] || only=(--gtest_filter='Shards/FormatChanges.GiveTheUnionOfTheirParts/0')
exec env KVL_FORMAT_MATRIX=all KVL_FORMAT_MATRIX_SEED="$seed" KVL_FORMAT_MATRIX_FILTER="$filter" "$build/tests/matrix/readraw_format_matrix" \
  --gtest_brief=1 "${only[@]}"
