#!/usr/bin/env bash
# Converts a recording under address-space limits (prlimit --as) from FROM to TO KiB in steps of STEP, first
# into a folder that holds the recording alone and then again over the set a plain run made; prints each
# run's exit status and message, and flags a run that ended by a signal or gave exit 0 with a set unlike the
# plain run's (compared without the date line).
#   scripts/memory-ladder.sh RECORDING [FROM TO STEP]   (default 4000 30000 50)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program="$root/build/bin/KvltoRinex"
raw=$(realpath "$1")
from=${2:-4000} to=${3:-30000} step=${4:-50}
name=$(basename "$raw")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/plain"
cp "$raw" "$work/plain/"
"$program" "$work/plain/$name" >/dev/null 2>&1 || { echo "the plain run fails"; exit 1; }
undated() { grep -v "PGM / RUN BY / DATE" "$1"; }
bad=0
for ((kib = from; kib <= to; kib += step)); do
    for mode in first again; do
        dir="$work/run"
        rm -rf "$dir" && mkdir "$dir" && cp "$raw" "$dir/"
        [ "$mode" = again ] && cp "$work"/plain/*.rnx "$dir/"
        prlimit --as=$((kib * 1024)) "$program" "$dir/$name" >/dev/null 2>"$work/err"
        status=$?
        verdict=""
        if [ $status -gt 128 ]; then
            verdict="SIGNAL"
        elif [ $status -eq 0 ]; then
            for f in "$work"/plain/*.rnx; do
                cmp -s <(undated "$f") <(undated "$dir/$(basename "$f")") || verdict="OTHER SET"
            done
        fi
        [ -n "$verdict" ] && bad=$((bad + 1))
        echo "$kib KiB $mode: exit $status $verdict $(head -c 200 "$work/err" | tr '\n' ' ')"
    done
done
echo "$bad runs ended by a signal or with another set"
[ $bad -eq 0 ]
