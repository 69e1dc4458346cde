#!/bin/sh
# Runs a test program on a virtual 1600 x 1000 X screen with a window manager,
# so that windows get real frames and placement. Exits 77 (skipped) when the
# X server or the window manager is not installed.
#   with-window-manager.sh PROGRAM [ARGUMENTS...]
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v openbox >/dev/null 2>&1; then
    echo "xvfb-run and openbox are needed" >&2
    exit 77
fi
# The mark the window manager leaves once started; not exec'd, so that this
# shell stays to remove it when the program is done.
TARVOLIX_WM_READY=$(mktemp -u "${TMPDIR:-/tmp}/tarvolix-wm.XXXXXX")
export TARVOLIX_WM_READY
trap 'rm -f "$TARVOLIX_WM_READY"' EXIT
xvfb-run -n 120 -a -s '-screen 0 1600x1000x24' \
    "$(dirname "$0")/window-manager-session.sh" "$@"
status=$?
exit "$status"
