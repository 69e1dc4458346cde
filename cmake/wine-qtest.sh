#!/usr/bin/env bash
# Runs a QtTest program under Wine and prints its log. A Windows Qt program
# whose output is not a console writes its log to the debugger channel, so the
# log goes to a file that is shown afterwards. Wine's note about the volume
# label of Z: (this machine's root) is left out of the output.
# Usage: wine-qtest.sh WINE PROGRAM [ARGUMENTS...]
set -u
wine=$1 program=$2
shift 2
log=$(mktemp "${TMPDIR:-/tmp}/wine-qtest.XXXXXX")
trap 'rm -f "$log"' EXIT
run() { "$wine" "$program" -o "Z:$log,txt" "$@" 2> >(grep -v 'Read access denied for device' >&2); }
run "$@"
status=$?
if [ ! -s "$log" ]; then
    # Now and then Wine fails to start a program at all, when another one
    # starts at the same moment: that says nothing of the program, try again.
    echo "Wine did not start $program (status $status); trying once more" >&2
    run "$@"
    status=$?
fi
if [ -s "$log" ]; then
    cat "$log"
else
    echo "$program wrote no test log: Wine could not start it (status $status)" >&2
    [ "$status" = 0 ] && status=1
fi
exit "$status"
