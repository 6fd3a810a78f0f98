#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the toolkit, makes the project's own sample recording (five
# minutes of a static receiver, UBX frames from a simulated GPS and Galileo constellation) and converts
# it to RINEX with the converter program; prints the files written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)"
demo="$root/demo"
mkdir -p "$demo"
"$root/build/bin/make_sample" "$demo/sample.ubx"
"$root/build/bin/KvltoRinex" "$demo/sample.ubx"
ls -l "$demo"
