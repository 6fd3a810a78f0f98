#!/usr/bin/env bash
# Converts a recording with KvltoRinex and kills the conversion at random moments (TERM, KILL, HUP, QUIT and
# INT in turn): after each kill the folder must hold the raw file and the files of the last complete
# conversion, byte for byte, and nothing else. A KILL that lands between two renames may leave the set's
# journal and hidden files: the next conversion must repair the folder first and leave its new set alone.
# Every set found, repaired or not, is compared with a reference set made in another folder, byte for byte
# but for the date line of each header.
# By default the day-long u-blox sample, ten kills.
#   scripts/kill-test.sh [BUILD_FOLDER] [SECONDS_OF_DATA] [KILLS]
set -euo pipefail
set -m # background jobs keep the default INT and QUIT handling
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-86400}
kills=${3:-10}
work=$(mktemp -d)
keep=$(mktemp -d)
trap 'rm -rf "$work" "$keep"' EXIT

"$build/bin/make_sample" "$work/day.ubx" "$seconds"

# The reference set, made elsewhere from a copy of the recording: every complete set in the folder is this
# one, byte for byte but for the date of the run in each header.
reference=$(mktemp -d)
trap 'rm -rf "$work" "$keep" "$reference"' EXIT
cp "$work/day.ubx" "$reference/day.ubx"
"$build/bin/KvltoRinex" "$reference/day.ubx"
rm "$reference/day.ubx"
undated() { grep -v 'PGM / RUN BY / DATE' "$1"; }
# True when folder holds the reference set and nothing else beside the recording.
holds_reference() {
    local folder=$1 f
    [ "$(ls -A "$folder" | grep -v '^day\.ubx$' | sort)" = "$(ls -A "$reference" | sort)" ] || return 1
    for f in "$reference"/*; do
        cmp -s <(undated "$f") <(undated "$folder/$(basename "$f")") || return 1
    done
}

# A complete conversion: its files become the reference, and its duration bounds the kill moments.
convert_fully() {
    local start end
    start=$(date +%s%N)
    "$build/bin/KvltoRinex" "$work/day.ubx"
    end=$(date +%s%N)
    rm -f "$keep"/*
    find "$work" -maxdepth 1 -name '*.rnx' -exec cp -p {} "$keep"/ \;
    echo $(((end - start) / 1000000))
}
duration_ms=$(convert_fully)
echo "a complete conversion takes ${duration_ms} ms; files: $(ls "$keep" | tr '\n' ' ')"

failures=0
signals=(TERM KILL HUP QUIT INT)
ulimit -c 0
for ((k = 1; k <= kills; k++)); do
    signal=${signals[$(((k - 1) % ${#signals[@]}))]}
    moment=$((RANDOM * 32768 + RANDOM))
    moment=$((moment % (duration_ms + 1)))
    "$build/bin/KvltoRinex" "$work/day.ubx" &
    pid=$!
    sleep "$(printf '%d.%03d' $((moment / 1000)) $((moment % 1000)))"
    kill -s "$signal" "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    if [ "$status" -eq 0 ]; then
        # The conversion ended before the signal: its files are now the complete ones.
        rm -f "$keep"/*
        find "$work" -maxdepth 1 -name '*.rnx' -exec cp -p {} "$keep"/ \;
        echo "kill $k ($signal at ${moment} ms): the conversion had ended"
        continue
    fi
    expected=$( (echo day.ubx; ls "$keep") | sort)
    found=$(ls -A "$work" | sort)
    if [ "$signal" = KILL ] && ls -A "$work" | grep -q '^\.kvl-.*\.set$'; then
        convert_fully >/dev/null
        found=$(ls -A "$work" | sort)
        if [ "$found" != "$( (echo day.ubx; ls "$keep") | sort)" ]; then
            echo "kill $k ($signal at ${moment} ms): after the next run the folder holds: $(echo $found)" >&2
            failures=$((failures + 1))
        elif ! holds_reference "$work"; then
            echo "kill $k ($signal at ${moment} ms): after the next run the files differ from the reference set" >&2
            failures=$((failures + 1))
        else
            echo "kill $k ($signal at ${moment} ms): cut between renames; the next run repaired the folder"
        fi
        continue
    fi
    if [ "$expected" != "$found" ]; then
        echo "kill $k ($signal at ${moment} ms): the folder holds: $(echo $found)" >&2
        failures=$((failures + 1))
        continue
    fi
    if ! holds_reference "$work"; then
        echo "kill $k ($signal at ${moment} ms): the files differ from the reference set" >&2
        failures=$((failures + 1))
        continue
    fi
    # A signal that lands after the new set is in place (while the process exits) leaves a complete
    # conversion: the same files but for the date they were written.
    replaced=0 broken=0
    for f in "$keep"/*; do
        g="$work/$(basename "$f")"
        cmp -s "$f" "$g" && continue
        if cmp -s <(grep -v 'PGM / RUN BY / DATE' "$f") <(grep -v 'PGM / RUN BY / DATE' "$g"); then
            replaced=$((replaced + 1))
        else
            echo "kill $k ($signal at ${moment} ms): $(basename "$f") changed" >&2
            broken=$((broken + 1))
        fi
    done
    if [ "$broken" -eq 0 ] && [ "$replaced" -ne 0 ] && [ "$replaced" -ne "$(ls "$keep" | wc -l)" ]; then
        echo "kill $k ($signal at ${moment} ms): only part of the set was replaced" >&2
        broken=1
    fi
    if [ "$broken" -ne 0 ]; then
        failures=$((failures + 1))
        continue
    fi
    if [ "$replaced" -ne 0 ]; then
        rm -f "$keep"/*
        find "$work" -maxdepth 1 -name '*.rnx' -exec cp -p {} "$keep"/ \;
        echo "kill $k ($signal at ${moment} ms, status $status): the new set was complete"
        continue
    fi
    echo "kill $k ($signal at ${moment} ms, status $status): earlier files intact, nothing left behind"
done
if [ "$failures" -ne 0 ]; then
    echo "$failures of $kills kills left the folder changed" >&2
    exit 1
fi
echo "all $kills kills left the earlier files intact and nothing behind"
