#!/bin/sh
# Waits until the X server of $DISPLAY listens (its socket is there), 30 s at
# most; exits 1 when it never does.
tries=0
until [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { echo "no X server on $DISPLAY" >&2; exit 1; }
    sleep 0.1
done
