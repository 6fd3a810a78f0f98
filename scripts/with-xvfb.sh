#!/usr/bin/env bash
# Runs a command on an X server of its own: Xvfb picks a free display itself (-displayfd), so that servers
# started at once, by this or any other program, never take one another's display.
# Usage: [KVL_XVFB_SCREEN=WIDTHxHEIGHT] with-xvfb.sh COMMAND [ARGUMENT...]
# The screen is 1280x1024 unless KVL_XVFB_SCREEN gives another size.
# Without Xvfb it ends with 77 (skipped), saying so; where the run requires the whole test setup
# (KVL_REQUIRE_TEST_SETUP=1, as scripts/test.sh sets it) with 1.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
    if [ -n "${KVL_REQUIRE_TEST_SETUP:-}" ] && [ "${KVL_REQUIRE_TEST_SETUP}" != 0 ]; then
        echo "with-xvfb.sh: Xvfb is not installed, and this run requires the whole test setup" \
            "(scripts/setup.sh installs it)" >&2
        exit 1
    fi
    echo "with-xvfb.sh: Xvfb is not installed: skipped (scripts/setup.sh installs it)" >&2
    exit 77
fi
work=$(mktemp -d) || exit 1
mkfifo "$work/display" || exit 1
Xvfb -displayfd 3 -screen 0 "${KVL_XVFB_SCREEN:-1280x1024}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP
display=""
read -r display <"$work/display"
if [ -z "$display" ]; then
    echo "with-xvfb.sh: Xvfb did not start" >&2
    exit 1
fi
DISPLAY=":$display" "$@"
