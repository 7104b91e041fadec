#!/bin/bash
# The 24-hour race's figures in one run, one benchmark after the other on a Release build that is
# already built (this script builds nothing), with the machine's load average sampled every 30 s
# beside them:
#   1 the race engine (bench_race EnduranceEngine, 5 runs)
#   2 the window: pump tick, recovery, resident size (bench_timing EnduranceWindow/4)
#   3 the results after the flag (bench_timing EnduranceResults/4; up to 12.5 GB at 100 %)
#   4 the displays (display/endurance_displays.py with the real Trackboard, LIVE seconds a size)
#
# Usage: bench/endurance.sh [--live SECONDS] [--items LIST] BUILD LOGDIR
#   BUILD     a Release build folder with bench_race, bench_timing, Trackboard and
#             bench_endurance_server
#   LOGDIR    where every benchmark's output goes (created): engine-N.json, window.json,
#             results.json, displays.txt, and load.txt (time and load average)
#   --live    the displays' real-time part at each size (default 200)
#   --items   which items, e.g. 1,3 (default 1,2,3,4)
# Run it as root: item 4 takes port 8080 and an X server of its own, so the whole run goes into a
# network namespace and a private /tmp/.X11-unix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
live=200 items=1,2,3,4
while [ $# -gt 2 ]; do
    case "$1" in
    --live) live=$2 ;;
    --items) items=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ $# -eq 2 ] || { sed -n '2,/^set -e/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
log=$(cd "$2" && pwd)
for f in bench/bench_race bench/bench_timing display/Trackboard; do
    [ -x "$build/$f" ] || { echo "$build/$f is not built" >&2; exit 2; }
done

if [ "${LW_ENDURANCE_INSIDE:-}" != 1 ]; then
    # The load beside the whole run, sampled from outside the namespace.
    ( while :; do echo "$(date -u +%H:%M:%S) $(cut -d' ' -f1-3 /proc/loadavg)"; sleep 30; done ) \
        >"$log/load.txt" &
    sampler=$!
    trap 'kill $sampler 2>/dev/null' EXIT
    LW_ENDURANCE_INSIDE=1 unshare --net --mount "$0" --live "$live" --items "$items" "$build" "$log"
    exit
fi

ip link set lo up
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 x /tmp/.X11-unix
has() { [[ ",$items," == *",$1,"* ]]; }
stamp() { echo "$(date -u +%H:%M:%S) $1" | tee -a "$log/steps.txt"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

if has 1; then
    for i in 1 2 3 4 5; do
        stamp "engine run $i"
        "$build/bench/bench_race" --benchmark_filter=Endurance --benchmark_format=json \
            >"$log/engine-$i.json" 2>/dev/null
    done
fi
if has 2; then
    stamp "window"
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_timing" --benchmark_filter=EnduranceWindow/4 \
        --benchmark_format=json >"$log/window.json" 2>"$log/window.err"
fi
if has 3; then
    stamp "results"
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_timing" --benchmark_filter=EnduranceResults/4 \
        --benchmark_format=json >"$log/results.json" 2>"$log/results.err"
fi
if has 4; then
    stamp "displays"
    /usr/bin/python3 "$root/bench/display/endurance_displays.py" "$build" "$live" \
        >"$log/displays.txt" 2>&1
fi
stamp "done"
