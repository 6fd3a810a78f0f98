#!/usr/bin/env bash
# Times KvltoRinex against Debian's convbin on the same u-blox recordings (the real ones in the data folder
# and a one-hour recording made by make_sample), both writing RINEX 3.04 observation and navigation files.
#
#   bench/compare_convbin.sh [BUILD_DIR] [DATA_DIR] [REPEATS]
#
# Prints per recording the mean wall time of one conversion by each program and their ratio.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
data="${2:-$here/../../shared/data}"
repeats="${3:-10}"
program="$build/bin/KvltoRinex"
maker="$build/bin/make_sample"
convbin="$(command -v convbin || true)"

for tool in "$program" "$maker"; do
    [[ -x "$tool" ]] || { echo "missing $tool: build the project first" >&2; exit 2; }
done
[[ -n "$convbin" ]] || { echo "convbin not found (Debian package rtklib)" >&2; exit 2; }
[[ "$repeats" =~ ^[1-9][0-9]*$ ]] || { echo "REPEATS must be a positive whole number" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT

# Recordings are linked, never copied, into a folder of our own: KvltoRinex writes beside its input.
mkdir -p "$work/in"
"$maker" "$work/in/sample-1h.ubx" 3600 > /dev/null
shopt -s nullglob
for f in "$data"/ubx/*.ubx "$data"/ubx/*.log; do
    ln -s -- "$f" "$work/in/$(basename -- "$f")"
done

now_ns() { date +%s%N; }

# Mean milliseconds of REPEATS runs of the command after "--", each in a fresh output folder.
time_ms() {
    local total=0 start end i
    for ((i = 0; i < repeats; i++)); do
        rm -f -- "$work"/in/*.rnx "$work"/out.*
        start=$(now_ns)
        "$@" > /dev/null 2>&1
        end=$(now_ns)
        total=$((total + end - start))
    done
    echo $((total / repeats / 1000))
}

printf '%-30s %10s %14s %14s %8s\n' recording bytes "KvltoRinex ms" "convbin ms" ratio
for f in "$work"/in/*; do
    name="$(basename -- "$f")"
    [[ "$name" == *.rnx ]] && continue
    bytes=$(stat -L -c %s -- "$f")
    ours=$(time_ms "$program" "$f")
    theirs=$(time_ms "$convbin" -r ubx -v 3.04 -f 6 -od -os -oi -ot -ol \
        -o "$work/out.obs" -n "$work/out.nav" "$f")
    awk -v n="$name" -v b="$bytes" -v o="$ours" -v t="$theirs" \
        'BEGIN { printf "%-30s %10d %14.2f %14.2f %8.2f\n", n, b, o / 1000, t / 1000, (t > 0 ? o / t : 0) }'
done
