#!/usr/bin/env bash
# Refuses the allocations of a conversion, one index at a time, through the preloaded fault library
# (KVL_FAULT_CALL=alloc: every malloc, calloc, realloc and operator new of the process, counted from its
# start), and checks what each run leaves:
#   - exit 0 with the whole new set (the folder as after a plain run, but for the date line);
#   - a non-zero exit with the earlier set exactly as it was and no file added;
#   - a non-zero exit whose message says the new files are in place, with the whole new set.
# Every failed run must say that memory could not be had, and nothing else ("Ver Error", a read error, ...);
# no run may end by a signal or leave anything in its temporary folder; the folder is listed whole, hidden
# files included.
#
#   scripts/malloc-sweep.sh [options] PROGRAM SHIM RECORDING
#     --rerun        the folder holds the set of the recording's first half before the run (else the
#                    recording alone)
#     --cut BYTES    the recording's first BYTES are converted (a short conversion of a long recording)
#     --then FILE    FILE's bytes follow the recording's in the file converted (two recordings as one
#                    file, such as two RTCM 3 stations' streams)
#     --first N      the first N indexes of the run
#     --last N       the last N indexes
#     --range A B    the indexes from A to B (with --first or --last: all those given; none: every index)
#     --shard K N    of those indexes, the K-th of every N (K from 0): N runs with K from 0 to N-1 sweep them
#                    all, each a share of the early and of the late ones
#     --mode MODE    one (the n-th allocation alone refused), from (every one from the n-th on) or both
#                    (default)
#     --skip WHY     prints WHY and exits 77 (a build where the preloaded allocator cannot run)
# Exit 0 when every run was sound, 1 when one was not (each such run is printed), 2 on a setup failure.
set -uo pipefail

rerun=0 cut=0 first=0 last=0 from_index=0 to_index=0 mode=both shard=0 shards=1 then=""
while [ $# -gt 0 ]; do
    case "$1" in
    --rerun) rerun=1; shift ;;
    --cut) cut=$2; shift 2 ;;
    --then) then=$2; shift 2 ;;
    --first) first=$2; shift 2 ;;
    --last) last=$2; shift 2 ;;
    --range) from_index=$2 to_index=$3; shift 3 ;;
    --shard) shard=$2 shards=$3; shift 3 ;;
    --mode) mode=$2; shift 2 ;;
    --skip) echo "skipped: $2"; exit 77 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[ $# -eq 3 ] || { sed -n '2,/^set /p' "$0" | sed '$d' >&2; exit 2; }
for f in "$1" "$2" "$3"; do [ -r "$f" ] || { echo "setup: $f is missing" >&2; exit 2; }; done
[ -z "$then" ] || [ -r "$then" ] || { echo "setup: $then is missing" >&2; exit 2; }
program=$(realpath "$1") shim=$(realpath "$2") recording=$(realpath "$3")
name=$(basename "$recording")
case "$mode" in one | from | both) ;; *) echo "unknown mode $mode" >&2; exit 2 ;; esac
[[ "$shards" =~ ^[1-9][0-9]*$ && "$shard" =~ ^[0-9]+$ && "$shard" -lt "$shards" ]] ||
    { echo "--shard K N needs 0 <= K < N" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/start" "$work/tmp"
fail_setup() { echo "setup: $*" >&2; exit 2; }

# The folder the runs start from: the recording (cut) alone, or over the set of its first half.
size=$(stat -c %s "$recording")
[ "$cut" -gt 0 ] && [ "$cut" -lt "$size" ] && size=$cut
if [ $rerun -eq 1 ]; then
    head -c $((size / 2)) "$recording" >"$work/start/$name"
    [ -z "$then" ] || cat "$then" >>"$work/start/$name"
    TMPDIR="$work/tmp" "$program" "$work/start/$name" >/dev/null 2>"$work/err" ||
        fail_setup "the first half does not convert: $(cat "$work/err")"
    [ "$(ls -A "$work/start" | wc -l)" -gt 1 ] || fail_setup "the first half gives no set"
fi
head -c "$size" "$recording" >"$work/start/$name"
[ -z "$then" ] || cat "$then" >>"$work/start/$name"

# The set a plain run makes, and the number of allocations it asks for.
cp -a "$work/start" "$work/fresh"
KVL_FAULT_CALL=alloc KVL_FAULT_COUNT="$work/count" LD_PRELOAD="$shim" TMPDIR="$work/tmp" \
    "$program" "$work/fresh/$name" >/dev/null 2>"$work/err" ||
    fail_setup "the plain run fails: $(cat "$work/err")"
calls=$(cat "$work/count")
[ "$calls" -gt 100 ] || fail_setup "only $calls allocations were counted"
diff -r -q "$work/start" "$work/fresh" >/dev/null && fail_setup "the plain run changed nothing"

# The indexes swept.
indexes() {
    if [ "$first" -eq 0 ] && [ "$last" -eq 0 ] && [ "$from_index" -eq 0 ]; then
        seq 1 "$calls"
        return
    fi
    { [ "$first" -gt 0 ] && seq 1 "$((first < calls ? first : calls))"
      [ "$last" -gt 0 ] && seq "$((calls - last + 1 > 1 ? calls - last + 1 : 1))" "$calls"
      [ "$from_index" -gt 0 ] && seq "$from_index" "$((to_index < calls ? to_index : calls))"; } | sort -n -u
}

declare -A outcomes=()
bad=0 runs=0
run_at() { # index, from (1) or alone (0)
    local n=$1 from=$2 dir="$work/run" status verdict="" kind
    rm -rf "$dir"
    cp -a "$work/start" "$dir"
    if [ "$from" -eq 1 ]; then
        KVL_FAULT_CALL=alloc KVL_FAULT_AT=$n KVL_FAULT_FROM=1 LD_PRELOAD="$shim" TMPDIR="$work/tmp" \
            "$program" "$dir/$name" >/dev/null 2>"$work/err"
    else
        KVL_FAULT_CALL=alloc KVL_FAULT_AT=$n LD_PRELOAD="$shim" TMPDIR="$work/tmp" \
            "$program" "$dir/$name" >/dev/null 2>"$work/err"
    fi
    status=$?
    runs=$((runs + 1))
    local err
    err=$(cat "$work/err")
    if [ $status -ge 128 ]; then
        verdict="ended by signal $((status - 128))"
    elif [ $status -eq 0 ]; then
        kind="exit 0, new set"
        diff -r -q -I "PGM / RUN BY / DATE" "$work/fresh" "$dir" >/dev/null || verdict="exit 0 without the new set"
    elif diff -r -q "$work/start" "$dir" >/dev/null; then
        kind="failed, earlier set"
    elif diff -r -q -I "PGM / RUN BY / DATE" "$work/fresh" "$dir" >/dev/null; then
        kind="failed, new set"
        [[ "$err" == *"the new files are in place"* ]] || verdict="the new set is in place unsaid"
    else
        verdict="exit $status: the folder holds neither set"
    fi
    if [ -z "$verdict" ] && [ $status -ne 0 ]; then
        if [[ "$err" != *"memory could not be had"* ]]; then
            verdict="exit $status without saying that memory could not be had"
        elif [[ "$err" == *"Ver Error"* || "$err" == *"Input/output error"* || "$err" == *"not found"* ]]; then
            verdict="a cause that did not happen is named"
        fi
    fi
    [ -n "$(ls -A "$work/tmp")" ] && verdict="${verdict:+$verdict; }files left in the temporary folder"
    if [ -n "$verdict" ]; then
        bad=$((bad + 1))
        echo "allocation $n of $calls$([ "$from" -eq 1 ] && echo " and on"): $verdict"
        echo "  message: $(head -c 400 "$work/err" | tr '\n' ' ')"
        echo "  folder: $(ls -A "$dir" | tr '\n' ' ')"
        rm -rf "${work:?}/tmp" && mkdir "$work/tmp"
    else
        outcomes[$kind]=$((${outcomes[$kind]:-0} + 1))
    fi
}

for n in $(indexes | awk -v k="$shard" -v n="$shards" '(NR - 1) % n == k'); do
    [ "$mode" != from ] && run_at "$n" 0
    [ "$mode" != one ] && run_at "$n" 1
done
echo "$name$([ $rerun -eq 1 ] && echo ", re-run")$([ "$shards" -gt 1 ] && echo ", share $shard of $shards"):" \
    "$calls allocations; $runs runs:" \
    "$(for k in "${!outcomes[@]}"; do printf '%s %s; ' "${outcomes[$k]}" "$k"; done)$bad unsound"
[ $bad -eq 0 ]
