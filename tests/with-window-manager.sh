#!/bin/sh
# Runs a test program on a virtual 1600 x 1000 X screen with a window manager,
# so that windows get real frames and placement. Exits 77 (skipped) when the
# X server or the window manager is not installed.
#   with-window-manager.sh PROGRAM [ARGUMENTS...]
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v openbox >/dev/null 2>&1; then
    echo "xvfb-run and openbox are needed" >&2
    exit 77
fi
# The mark the window manager leaves once started, in the test's runtime
# folder (the build tree's) when there is one. Not exec'd, so that this
# shell stays to remove it when the program is done; the session runs in
# the background and is waited for, so that a signal ends both at once and
# still removes the mark.
TARVOLIX_WM_READY=$(mktemp -u "${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/tarvolix-wm.XXXXXX")
export TARVOLIX_WM_READY
session=
stop() {
    [ -n "$session" ] && kill "$session" 2>/dev/null
    rm -f "$TARVOLIX_WM_READY"
    exit "$1"
}
trap 'rm -f "$TARVOLIX_WM_READY"' EXIT
trap 'stop 143' TERM
trap 'stop 130' INT
trap 'stop 129' HUP
xvfb-run -n 120 -a -s '-screen 0 1600x1000x24' \
    "$(dirname "$0")/window-manager-session.sh" "$@" &
session=$!
wait "$session"
status=$?
exit "$status"
