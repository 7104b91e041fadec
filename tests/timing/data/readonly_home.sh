#!/bin/sh
# The program started with a home folder it cannot write, on an X server of its own (Xvfb on a
# free display, no window manager): its one message, which Return answers, and its end. Prints
# what happened as name=value lines; the program's output goes to program.log.
# Usage: readonly_home.sh <program> <home>

find_window() {
    end=$(( $(date +%s) + $2 ))
    while [ "$(date +%s)" -lt "$end" ]; do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        if [ -n "$found" ]; then echo "$found"; return 0; fi
        sleep 0.2
    done
}

program=$1
home=$2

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

HOME="$home" "$program" >program.log 2>&1 &
pid=$!
warning=$(find_window '^Lapwright$' 30)
echo "warning=$warning"
echo "boxes=$(xdotool search --onlyvisible --name '^Lapwright$' 2>/dev/null | wc -l)"
echo "main=$(xdotool search --onlyvisible --name '^Timing Application$' 2>/dev/null | wc -l)"
if [ -n "$warning" ]; then
    timeout 15 xdotool windowfocus --sync "$warning"
    xdotool key Return
fi
n=0
while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 200 ]; do
    sleep 0.1
    n=$((n + 1))
done
if kill -0 "$pid" 2>/dev/null; then
    echo "program=running"
    echo "windows=$(xdotool search --name '.' 2>/dev/null | wc -l)"
    kill -9 "$pid"
fi
wait "$pid"
echo "program=$?"
kill "$xvfb"
wait "$xvfb"
