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
    wait_for_display=$1
    ready=$2
    shift 2
    "$wait_for_display" || exit 1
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
' sh "$(dirname "$0")/wait-for-display.sh" "$ready" "$@"
