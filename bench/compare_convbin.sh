#!/usr/bin/env bash
# Times KvltoRinex against Debian's convbin on the same recordings, both writing RINEX 3.04 observation and
# navigation files: the real u-blox recordings of the data folder and four made by make_sample (a day and
# two hours of u-blox frames, one and six hours of RTCM 3 MSM7 from GPS, GLONASS, Galileo and BDS).
#
#   bench/compare_convbin.sh [BUILD_DIR] [DATA_DIR] [REPEATS]
#
# REPEATS (default 3) runs per program and recording, the two programs taking turns so that a change in the
# machine's load meets both alike. Prints per recording the median wall time of one conversion by each
# program, their ratio (ours / convbin) and the peak resident memory of each, and the machine's load
# average before and after.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
data="${2:-$here/../../shared/data}"
repeats="${3:-3}"
program="$build/bin/KvltoRinex"
maker="$build/bin/make_sample"
convbin="$(command -v convbin || true)"
gnu_time=/usr/bin/time
# The samples start here (make_sample's first epoch); RTCM 3 carries no date, so convbin is given it.
sample_start="2024/06/02 10:00:00"

for tool in "$program" "$maker"; do
    [[ -x "$tool" ]] || { echo "missing $tool: build the project first" >&2; exit 2; }
done
[[ -n "$convbin" ]] || { echo "convbin not found (Debian package rtklib)" >&2; exit 2; }
if ! "$gnu_time" -f %M -o /dev/null true 2> /dev/null; then
    echo "GNU time not found at $gnu_time: it measures peak memory (Debian package: time)" >&2
    exit 2
fi
# The recordings are linked from another folder: their links need an absolute path.
data="$(cd -- "$data" && pwd)"
[[ "$repeats" =~ ^[1-9][0-9]*$ ]] || { echo "REPEATS must be a positive whole number" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT

# Recordings are made or linked, never copied, into a folder of our own: KvltoRinex writes beside its input.
mkdir -p "$work/in"
echo "making the samples in $work/in ..." >&2
"$maker" "$work/in/sample-24h.ubx" 86400 > /dev/null
"$maker" "$work/in/sample-2h.ubx" 7200 > /dev/null
"$maker" "$work/in/sample-1h.rtcm3" 3600 > /dev/null
"$maker" "$work/in/sample-6h.rtcm3" 21600 > /dev/null
# The samples' pages reach the disk now: the converter syncs its outputs, and would otherwise wait for the
# flush of those on its first run.
sync
shopt -s nullglob
for f in "$data"/ubx/*.ubx "$data"/ubx/*.log; do
    ln -s -- "$f" "$work/in/$(basename -- "$f")"
done

now_ns() { date +%s%N; }

# One run of the command with no outputs left from before: prints its wall time in microseconds and its
# peak resident set in KB.
run_once() {
    local start end
    rm -f -- "$work"/in/*.rnx "$work"/out.*
    start=$(now_ns)
    "$gnu_time" -f %M -o "$work/rss" "$@" > /dev/null 2>&1 || echo "warning: failed: $*" >&2
    end=$(now_ns)
    echo "$(((end - start) / 1000)) $(tail -n 1 "$work/rss")"
}

# The median of the numbers on standard input.
median() {
    sort -n | awk '{ v[NR] = $1 }
        END { print (NR % 2 ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)) }'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %9s %14s %12s %7s %14s %12s\n' recording MB "KvltoRinex ms" "convbin ms" ratio \
    "KvltoRinex MB" "convbin MB"
for f in "$work"/in/*; do
    name="$(basename -- "$f")"
    [[ "$name" == *.rnx ]] && continue
    case "$name" in
    *.rtcm3) input=(-r rtcm3 -tr "$sample_start") ;;
    *) input=(-r ubx) ;;
    esac
    bytes=$(stat -L -c %s -- "$f")
    : > "$work/ours" && : > "$work/theirs"
    for ((i = 0; i < repeats; i++)); do
        run_once "$program" "$f" >> "$work/ours"
        run_once "$convbin" "${input[@]}" -v 3.04 -f 6 -od -os -oi -ot -ol -o "$work/out.obs" \
            -n "$work/out.nav" "$f" >> "$work/theirs"
    done
    ours=$(cut -d' ' -f1 "$work/ours" | median)
    theirs=$(cut -d' ' -f1 "$work/theirs" | median)
    ours_kb=$(cut -d' ' -f2 "$work/ours" | sort -n | tail -n 1)
    theirs_kb=$(cut -d' ' -f2 "$work/theirs" | sort -n | tail -n 1)
    awk -v n="$name" -v b="$bytes" -v o="$ours" -v t="$theirs" -v om="$ours_kb" -v tm="$theirs_kb" \
        'BEGIN { printf "%-28s %9.1f %14.1f %12.1f %7.2f %14.1f %12.1f\n", n, b / 1048576, o / 1000, t / 1000,
                 (t > 0 ? o / t : 0), om / 1024, tm / 1024 }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
