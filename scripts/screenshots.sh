#!/usr/bin/env bash
# Pictures of the converter's main dialog for the README, taken in a real X server (Xvfb): the dialog with
# a folder of recordings, and a conversion run in progress. Builds what it needs in BUILD (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 3 --target dialog_tests
mkdir -p "$out"
rm -f "$out/main-dialog.png" "$out/run-in-progress.png"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    env QT_QPA_PLATFORM=xcb KVL_SCREENSHOT_DIR="$out" \
    "$build/tests/dialog_tests" --gtest_filter='Screenshots.*'
test -s "$out/main-dialog.png" && test -s "$out/run-in-progress.png"
# The settings, folder-picker, header-information and RTCM week dialogs, by their tests.
cmake --build "$build" -j 3 --target header_dialogs_tests
xvfb-run -a -s "-screen 0 1280x1024x24" \
    env QT_QPA_PLATFORM=xcb KVL_SCREENSHOT_DIR="$out" \
    "$build/tests/header_dialogs_tests" screenshots
for shot in rinex-settings-dialog folder-picker header-info-dialog rtcm-week-dialog; do
    test -s "$out/$shot.png"
done
echo "screenshots in $out"
