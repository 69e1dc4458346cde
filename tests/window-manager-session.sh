#!/bin/sh
# Inside with-window-manager.sh's X server: starts openbox, waits until it
# has started (it touches $TARVOLIX_WM_READY), then runs the program on it.
#   window-manager-session.sh PROGRAM [ARGUMENTS...]
"$(dirname "$0")/wait-for-display.sh" || exit 1
# openbox splits its start-up command itself, with no shell: the mark's path
# reaches the shell it starts as a variable, whatever characters it holds.
openbox --startup 'sh -c "touch \"$TARVOLIX_WM_READY\""' >/dev/null 2>&1 &
wm=$!
tries=0
while [ ! -e "$TARVOLIX_WM_READY" ] && [ "$tries" -lt 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
[ -e "$TARVOLIX_WM_READY" ] || { echo "the window manager did not start" >&2; kill "$wm"; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$wm" 2>/dev/null
exit "$status"
