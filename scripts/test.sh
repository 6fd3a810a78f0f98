#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs the tests twice: a plain build, then a
# build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

jobs=$(nproc)
run() { # build folder, extra cmake arguments
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}
run "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON
# Fuzzing of the decoding core: a clang build in build-fuzz, each target for a bounded number of inputs.
"$root/fuzz/run.sh"
