#!/bin/sh
# Runs a command on a virtual X screen with a D-Bus session and the AT-SPI
# accessibility bus, as a Linux desktop with a screen reader has them. Exits
# 77 (skipped) when one of them, or Python's AT-SPI client, is not installed.
# Its displays are numbered from 140, apart from the other tests', so that it
# never meets one that another test's server is still giving up.
#   with-accessibility-bus.sh COMMAND [ARGUMENTS...]
launcher=/usr/libexec/at-spi-bus-launcher
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v dbus-run-session >/dev/null 2>&1 \
    || ! command -v xwininfo >/dev/null 2>&1 || [ ! -x "$launcher" ] \
    || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "xvfb-run, dbus-run-session, x11-utils, at-spi2-core and python3-pyatspi are needed" >&2
    exit 77
fi
# A runtime folder of its own, as every desktop session has one: Qt 5's
# bridge registers with the accessibility registry only when there is one.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/tarvolix-a11y.XXXXXX") || exit 1
trap 'rm -rf "$runtime"' EXIT
# The accessibility bus is not started here: D-Bus starts it when a client
# first asks for it, which the command does once the program it starts is up
# (see atspi_run.py: Qt 5.15 registers only with a bus that comes up after it).
XDG_RUNTIME_DIR=$runtime xvfb-run -n 140 -a -s '-screen 0 1280x1024x24' dbus-run-session -- sh -c '
    "$1" || exit 1
    shift
    "$@"
' sh "$(dirname "$0")/wait-for-display.sh" "$@"
status=$?
exit "$status"
