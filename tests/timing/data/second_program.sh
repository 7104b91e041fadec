#!/bin/sh
# The program started twice on an X server of its own (Xvfb on a free display, no window
# manager). The second shows its warning, which Return answers, and ends; the first is then
# closed as a window manager closes a window. Prints what happened as name=value lines.
# Usage: second_program.sh <program> <close_window.py>

# Searches again until the window is there: one search gives up with BadWindow when a window
# of the start goes while it walks the tree.
find_window() {
    end=$(( $(date +%s) + $2 ))
    while [ "$(date +%s)" -lt "$end" ]; do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        if [ -n "$found" ]; then echo "$found"; return 0; fi
        sleep 0.2
    done
}

program=$1
closer=$2

numberfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
xvfb=$!
n=0
while [ ! -s "$numberfile" ] && [ "$n" -lt 100 ] && kill -0 "$xvfb" 2>/dev/null; do
    sleep 0.1
    n=$((n + 1))
done
export DISPLAY=":$(head -n 1 "$numberfile")"
rm -f "$numberfile"
export QT_QPA_PLATFORM=xcb
echo "display=$DISPLAY"

# Waits at most 20 s for the process to end and prints its exit code under the name.
await() {
    n=0
    while kill -0 "$2" 2>/dev/null && [ "$n" -lt 200 ]; do
        sleep 0.1
        n=$((n + 1))
    done
    if kill -0 "$2" 2>/dev/null; then
        echo "$1=running"
        kill -9 "$2"
    fi
    wait "$2"
    echo "$1=$?"
}

"$program" >first.log 2>&1 &
first=$!
window=$(find_window '^Timing Application$' 30)
echo "window=$window"
if [ -z "$window" ]; then
    kill -9 "$first" "$xvfb"
    exit 1
fi

"$program" >second.log 2>&1 &
second=$!
warning=$(find_window '^Warning$' 20)
echo "warning=$warning"
if [ -n "$warning" ]; then
    timeout 15 xdotool windowfocus --sync "$warning"
    xdotool key Return
fi
await second "$second"

# Found again: the window found at the start may have been made anew since.
again=$(find_window '^Timing Application$' 10)
[ -n "$again" ] && window=$again
/usr/bin/python3 "$closer" "$window"
await first "$first"
kill "$xvfb"
wait "$xvfb"
