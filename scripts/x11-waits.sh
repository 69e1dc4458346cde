# Waits on an X display for what a script drives there, instead of sleeping:
# each looks five times a second, 30 s at most, and says what it waited for
# when it gives up. Sourced, or shipped into `bash -c` with `declare -f`.
# shellcheck shell=bash

# A visible window whose title matches $1, other than the window $2; prints its id.
tarvolix_wait_for_window() {
    local id
    for _ in $(seq 150); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${2:-none}" \
            | head -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    echo "no window titled $1 came up" >&2
    return 1
}

# Until no visible window's title matches $1.
tarvolix_wait_window_gone() {
    for _ in $(seq 150); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    echo "the window titled $1 stayed open" >&2
    return 1
}

# Until the window $1 has the keyboard focus; $2 says after what.
tarvolix_wait_for_focus() {
    local focused=
    for _ in $(seq 150); do
        focused=$(xdotool getwindowfocus 2>/dev/null || true)
        [ "$focused" = "$1" ] && return 0
        sleep 0.2
    done
    echo "after $2 the keyboard focus is not on window $1 (it is on $focused)" >&2
    return 1
}

# Until a window manager runs on the display (it names itself on the root
# window once it has taken over).
tarvolix_wait_for_window_manager() {
    for _ in $(seq 150); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.2
    done
    echo "no window manager came up" >&2
    return 1
}
