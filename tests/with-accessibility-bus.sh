#!/bin/sh
# Runs a command on a virtual X screen with a D-Bus session and the AT-SPI
# accessibility bus, as a Linux desktop with a screen reader has them. Exits
# 77 (skipped) when one of them, or Python's AT-SPI client, is not installed.
# Its displays are numbered from 140, apart from the other tests', so that it
# never meets one that another test's server is still giving up.
#   with-accessibility-bus.sh COMMAND [ARGUMENTS...]
launcher=/usr/libexec/at-spi-bus-launcher
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v dbus-run-session >/dev/null 2>&1 \
    || [ ! -x "$launcher" ] || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "xvfb-run, dbus-run-session, at-spi2-core and python3-pyatspi are needed" >&2
    exit 77
fi
# A runtime folder of its own, as every desktop session has one: Qt 5's
# bridge registers with the accessibility registry only when there is one.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/tarvolix-a11y.XXXXXX") || exit 1
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime xvfb-run -n 140 -a -s '-screen 0 1280x1024x24' dbus-run-session -- sh -c '
    wait_for_display=$1
    launcher=$2
    shift 2
    "$wait_for_display" || exit 1
    "$launcher" --launch-immediately &
    bus=$!
    # The bus is up once it answers for its address.
    tries=0
    until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 300 ] || { echo "the accessibility bus did not start" >&2; exit 1; }
        sleep 0.1
    done
    "$@"
    status=$?
    kill "$bus" 2>/dev/null
    exit "$status"
' sh "$(dirname "$0")/wait-for-display.sh" "$launcher" "$@"
status=$?
exit "$status"
