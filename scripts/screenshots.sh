#!/usr/bin/env bash
# Pictures of the converter's main dialog for the README, taken in a real X server (Xvfb): the dialog with
# a folder of recordings, a conversion run in progress, and a second run that asks before overwriting.
# Builds what it needs in BUILD (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 3 --target dialog_tests
mkdir -p "$out"
main_shots="main-dialog run-in-progress overwrite-question files-skipped"
for shot in $main_shots; do rm -f "$out/$shot.png"; done
xvfb-run -a -s "-screen 0 1280x1024x24" \
    env QT_QPA_PLATFORM=xcb KVL_SCREENSHOT_DIR="$out" \
    "$build/tests/dialog_tests" --gtest_filter='Screenshots.*'
for shot in $main_shots; do
    test -s "$out/$shot.png"
done
# The settings, folder-picker, header-information and RTCM week dialogs, by their tests.
cmake --build "$build" -j 3 --target header_dialogs_tests
xvfb-run -a -s "-screen 0 1280x1024x24" \
    env QT_QPA_PLATFORM=xcb KVL_SCREENSHOT_DIR="$out" \
    "$build/tests/header_dialogs_tests" screenshots
for shot in rinex-settings-dialog folder-picker header-info-dialog rtcm-week-dialog rtcm-week-refused; do
    test -s "$out/$shot.png"
done
echo "screenshots in $out"
