#!/bin/sh
# Run by the server switch test under an X server of its own (xvfb_run.sh): starts the program with the settings of the test
# folder (both servers on), checks that the web server (curl) and the RMonitor feed (a Python
# reader) answer, closes the window as a window manager does and checks both ports again.
# Usage: servers_xvfb.sh <program> <test folder> <data folder>. Prints one line per finding.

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
root=$2
data=$3

# "refused", "open", or the first record tag the feed sent within 15 s.
rmonitor() {
    /usr/bin/python3 - <<'PY'
import socket, time
try:
    s = socket.create_connection(("127.0.0.1", 50000), 5)
except ConnectionRefusedError:
    print("refused")
    raise SystemExit
s.settimeout(1)
data, until = b"", time.time() + 15
while b"," not in data and time.time() < until:
    try:
        chunk = s.recv(4096)
    except socket.timeout:
        continue
    if not chunk:
        break
    data += chunk
print(data.split(b",")[0].decode() if b"," in data else "open")
PY
}

web() {
    /usr/bin/curl -s -o /dev/null --max-time 10 http://127.0.0.1:8080/
    case $? in
        0) echo answers ;;
        7) echo refused ;;
        *) echo "fails $?" ;;
    esac
}

cd "$root/start" || exit 1
HOME="$root/home" XDG_CONFIG_HOME="$root/config" LAPWRIGHT_LOCK_DIR="$root/lock" QT_QPA_PLATFORM=xcb \
    ASAN_OPTIONS=detect_leaks=0 "$program" >"$root/program.log" 2>&1 &
pid=$!

window=$(find_window '^Timing Application$' 90)
echo "window $window"
state=refused
tries=0
while [ "$state" != answers ] && [ $tries -lt 60 ]; do
    state=$(web)
    [ "$state" = answers ] || sleep 1
    tries=$((tries + 1))
done
echo "web $state"
echo "rmonitor $(rmonitor)"

# Found again: the window found at the start may have been made anew since.
again=$(find_window '^Timing Application$' 10)
[ -n "$again" ] && window=$again
[ -n "$window" ] && /usr/bin/python3 "$data/close_window.py" "$window"
tries=0
while kill -0 "$pid" 2>/dev/null && [ $tries -lt 120 ]; do
    sleep 0.5
    tries=$((tries + 1))
done
if kill -0 "$pid" 2>/dev/null; then
    echo "program still running"
    kill "$pid"
fi
wait "$pid"
echo "program exit $?"
echo "web after: $(web)"
echo "rmonitor after: $(rmonitor)"
tail -n 20 "$root/program.log"
