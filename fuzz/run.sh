#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each one for a bounded number of inputs, starting from its seeds. A crash, a sanitizer report or a failed
# check fails the script; the input that did it is kept in <build>/fuzz/artifacts/.
# Environment: KVL_FUZZ_BUILD (build folder, default build-fuzz), KVL_FUZZ_RUNS, KVL_FUZZ_SECONDS, and
# KVL_FUZZ_SEED: the mutations' seed, 1 unless given, so that a run over the same sources tries the same
# inputs and a test run passes or fails alike wherever it runs; 0 draws a new seed per target (a search).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVL_FUZZ_BUILD:-$root/build-fuzz}
runs=${KVL_FUZZ_RUNS:-20000}
seconds=${KVL_FUZZ_SECONDS:-60}
seed=${KVL_FUZZ_SEED:-1}

command -v clang++ >/dev/null || { echo "clang++ is missing: scripts/setup.sh installs it" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKVL_FUZZ=ON -DKVL_SANITIZE=ON -DKVL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target kvl_fuzz -j "$(nproc)"

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export UBSAN_OPTIONS=print_stacktrace=1

artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts" "$build/fuzz/tmp"
# Seeds from the shared recordings, made anew at every run and never kept in the project: the frames of a
# recording of each plug-in's format in its target's input layout (and a NovAtel head with an ephemeris
# out of range for the reading library).
data=${KVL_DATA_DIR:-$root/../shared/data}
recorded="$build/fuzz/recording-seeds"
rm -rf "$recorded"
if [ -d "$data" ]; then
    python3 "$root/fuzz/make_corpus.py" --recordings "$data" "$recorded"
else
    echo "no recordings in $data: the targets run from their own seeds alone" >&2
fi
export TMPDIR="$build/fuzz/tmp" # the targets' base folders; a crash leaves them behind
failed=0
# target:seed folder; plug-in targets keep their seeds beside the plug-in.
for entry in fuzz_core_stream:fuzz/corpus/fuzz_core_stream fuzz_core_rtcm3:fuzz/corpus/fuzz_core_rtcm3 \
    fuzz_ubx:plugins/ubx/fuzz/corpus fuzz_rtcm3:plugins/rtcm3/fuzz/corpus \
    fuzz_nmea_plugin:plugins/nmea/fuzz/corpus fuzz_rtcm2_plugin:plugins/rtcm2/fuzz/corpus \
    fuzz_crescent:plugins/crescent/fuzz/corpus fuzz_greis:plugins/greis/fuzz/corpus \
    fuzz_ashtech:plugins/ashtech/fuzz/corpus \
    fuzz_ef:plugins/ef/fuzz/corpus \
    fuzz_sbf:plugins/sbf/fuzz/corpus \
    fuzz_trimble:plugins/trimble/fuzz/corpus \
    fuzz_novatel:plugins/novatel/fuzz/corpus fuzz_superstar:plugins/superstar/fuzz/corpus \
    fuzz_readraw:fuzz/corpus/fuzz_readraw; do
    target=${entry%%:*}
    seeds="$root/${entry#*:}"
    # A target with plug-ins of its own beside it runs from a folder of its own (fuzz_readraw: readraw/).
    bin="$build/fuzz/$target"
    [ -x "$bin" ] || bin="$build/fuzz/${target#fuzz_}/$target"
    [ -x "$bin" ] || continue
    corpus=()
    [ -d "$seeds" ] && corpus+=("$seeds")
    [ -d "$recorded/$target" ] && corpus+=("$recorded/$target")
    # New inputs go to a scratch folder, never into the seeds.
    work="$build/fuzz/work/$target"
    rm -rf "$work"
    mkdir -p "$work"
    dict=()
    [ -f "$root/fuzz/$target.dict" ] && dict=("-dict=$root/fuzz/$target.dict")
    log="$build/fuzz/$target.log"
    start=$(date +%s)
    if ! "$bin" -seed="$seed" -runs="$runs" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
        -rss_limit_mb=2560 "${dict[@]}" -artifact_prefix="$artifacts/$target-" "$work" \
        "${corpus[@]}" >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "$target: FAILED (input kept in $artifacts)"
        failed=1
        continue
    fi
    echo "$target: $(grep -E '^(Done|INFO: fuzzing stopped)' "$log" | tail -n 1) ($(($(date +%s) - start)) s)"
done
exit $failed
