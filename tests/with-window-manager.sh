#!/bin/sh
# Runs a test program on a virtual 1600 x 1000 X screen with a window manager,
# so that windows get real frames and placement. Exits 77 (skipped) when the
# X server or the window manager is not installed.
#   with-window-manager.sh PROGRAM [ARGUMENTS...]
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v openbox >/dev/null 2>&1; then
    echo "xvfb-run and openbox are needed" >&2
    exit 77
fi
ready=$(mktemp -u "${TMPDIR:-/tmp}/tarvolix-wm.XXXXXX")
trap 'rm -f "$ready"' EXIT
exec xvfb-run -n 120 -a -s '-screen 0 1600x1000x24' sh -c '
    ready=$1
    shift
    # The X server listens once its socket is there.
    tries=0
    until [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 300 ] || { echo "no X server on $DISPLAY" >&2; exit 1; }
        sleep 0.1
    done
    openbox --startup "touch $ready" >/dev/null 2>&1 &
    wm=$!
    # The window manager has started once its start-up command has run.
    tries=0
    while [ ! -e "$ready" ] && [ "$tries" -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -e "$ready" ] || { echo "the window manager did not start" >&2; kill "$wm"; exit 1; }
    QT_QPA_PLATFORM=xcb "$@"
    status=$?
    kill "$wm" 2>/dev/null
    exit "$status"
' sh "$ready" "$@"
