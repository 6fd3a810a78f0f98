#!/usr/bin/env bash
# Converts recordings with the converter under valgrind's memcheck, each into a folder of its own: any
# report (invalid reads or writes, uninitialised bytes used or written, memory definitely lost) fails.
# Usage: memcheck-convert.sh KVLTORINEX RECORDING...
set -euo pipefail
program=$1
shift
if ! command -v valgrind >/dev/null; then
    echo "valgrind is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for recording in "$@"; do
    if [ ! -r "$recording" ]; then
        echo "missing recording $recording" >&2
        failed=1
        continue
    fi
    dir=$(mktemp -d "$work/XXXXXX")
    ln -s "$(realpath "$recording")" "$dir/$(basename "$recording")"
    # The converter's own exit code (a recording without observations is refused) is not what is judged.
    status=0
    valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
        --log-file="$dir/memcheck.log" "$program" "$dir/$(basename "$recording")" >/dev/null 2>&1 || status=$?
    if [ "$status" -eq 99 ] || [ "$status" -gt 1 ] || [ -s "$dir/memcheck.log" ]; then
        echo "$recording: memcheck reports (exit $status):" >&2
        cat "$dir/memcheck.log" >&2
        failed=1
    else
        echo "$recording: clean"
    fi
done
exit $failed
