#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs the tests in three stages: a plain build, a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets. Every stage runs
# whatever the one before it gave; the script ends non-zero, naming each stage that failed, if any did.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" || { echo "scripts/setup.sh failed: nothing was built" >&2; exit 1; }

# What the setup above provides (the recordings beside the project, Xvfb, the tools the tests compare with)
# is required: a test that would skip for want of it fails instead.
export KVL_REQUIRE_TEST_SETUP=1

jobs=$(nproc)
run() { # build folder, extra cmake arguments
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null &&
        cmake --build "$dir" -j "$jobs" &&
        ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}
failed=()
run "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || failed+=("plain build and tests")
run "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON || failed+=("sanitizer build and tests")
# Fuzzing of the decoding core: a clang build in build-fuzz, each target for a bounded number of inputs.
"$root/fuzz/run.sh" || failed+=("fuzz targets")

if [ ${#failed[@]} -gt 0 ]; then
    printf 'failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "all three stages passed"
