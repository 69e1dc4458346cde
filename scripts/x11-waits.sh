# Waits on an X display for what a script drives there, instead of sleeping:
# each looks five times a second, two minutes at most (a fresh Wine prefix
# on a loaded machine may take most of one to start a program), and says
# what it waited for when it gives up. Sourced; `bash -c "$(tarvolix_x11_waits) ..."` ships
# them all into a shell of their own.
# shellcheck shell=bash

# Runs the command $2... until it succeeds, five times a second, two
# minutes at most; then says $1 and fails.
tarvolix_poll() {
    local failure=$1
    shift
    for _ in $(seq 600); do
        "$@" && return 0
        sleep 0.2
    done
    echo "$failure" >&2
    return 1
}

# A visible window whose title matches $1, other than the window $2; prints its id.
tarvolix_wait_for_window() {
    tarvolix_visible_window() {
        xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${2:-none}" | head -n 1 \
            | grep .
    }
    tarvolix_poll "no window titled $1 came up" tarvolix_visible_window "$@"
}

# Until no visible window's title matches $1.
tarvolix_wait_window_gone() {
    tarvolix_no_window() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
    tarvolix_poll "the window titled $1 stayed open" tarvolix_no_window "$1"
}

# Until the window $1 has the keyboard focus; $2 says after what.
tarvolix_wait_for_focus() {
    tarvolix_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
    tarvolix_poll "after $2 the keyboard focus is not on window $1 (it is on $(xdotool getwindowfocus 2>/dev/null))" \
        tarvolix_focused "$1"
}

# Until a window manager runs on the display (it names itself on the root
# window once it has taken over).
tarvolix_wait_for_window_manager() {
    tarvolix_managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    tarvolix_poll "no window manager came up" tarvolix_managed
}

# These functions' definitions, for a `bash -c` of their own.
tarvolix_x11_waits() {
    declare -f tarvolix_poll tarvolix_wait_for_window tarvolix_wait_window_gone \
        tarvolix_wait_for_focus tarvolix_wait_for_window_manager
}
