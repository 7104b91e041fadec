#!/bin/sh
# The one-line script page beside the 4 KiB static file on the same server and cores (not run by
# CI): rounds of paired runs, the page then the file, at 20 and at 200 keep-alive connections,
# measured with bench_keepalive_load (the rate and every answer's latency after the ramp), with
# the server's CPU time per answer from /proc. Prints each run and the medians over the rounds.
# Everything runs on 127.0.0.1.
# Usage: bench/web/scriptpage.sh [rounds] [seconds]
# The server runs on LW_BENCH_SERVER_CORES (0-1), the load on LW_BENCH_WRK_CORES (4-5);
# LW_BENCH_BUILD names the build folder (build/release); with LW_BENCH_NO_BUILD=1 it is used as it
# stands (its bench_webserver_host and bench_keepalive_load already built).
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
seconds=${2:-6}
server_cores=${LW_BENCH_SERVER_CORES:-0-1}
load_cores=${LW_BENCH_WRK_CORES:-4-5}
build="${LW_BENCH_BUILD:-$root/build/release}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$root"
if [ "${LW_BENCH_NO_BUILD:-0}" != 1 ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLW_SANITIZE=OFF -DLW_TESTS=OFF \
          -DLW_SQLITE_DIR="$("$root/scripts/sqlite")" >/dev/null
    cmake --build "$build" -j 4 --target bench_webserver_host bench_keepalive_load >/dev/null
fi

work=$(mktemp -d /tmp/lw_pagebench_XXXXXX)
host_pid=""
cleanup() {
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/root/web" "$work/figures"
/usr/bin/python3 -c "import sys; sys.stdout.write(('Lap times of the heat, line 0123456789\n' * 200)[:4096])" \
    >"$work/root/web/file4k.txt"
echo "page(){ 'Lap 12 of 50, kart 7' }" >"$work/root/web/line.script"

# The server ends when the script closes its standard input.
mkfifo "$work/stdin"
taskset -c "$server_cores" "$build/bench/bench_webserver_host" "$work/root" "$work/port" <"$work/stdin" >/dev/null 2>&1 &
host_pid=$!
exec 3>"$work/stdin"
for i in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

cpu() { awk '{ print $14 + $15 }' "/proc/$host_pid/stat"; }
ticks=$(getconf CLK_TCK)

# One run: the accept loop takes about ten connections a second, so the window opens a tenth of
# a second per connection and a second more after the start.
run() {
    ramp=$(($2 / 10 + 1))
    (sleep "$ramp"; cpu >"$work/cpu0"; sleep "$seconds"; cpu >"$work/cpu1") &
    timer=$!
    out=$(taskset -c "$load_cores" "$build/bench/bench_keepalive_load" "$port" "/web/$1" "$2" "$seconds" "$ramp")
    wait "$timer"
    rate=$(echo "$out" | sed 's/^rate=\([0-9]*\).*/\1/')
    us=$(awk -v a="$(cat "$work/cpu0")" -v b="$(cat "$work/cpu1")" -v r="$rate" -v s="$seconds" -v t="$ticks" \
        'BEGIN { printf "%.0f", (b - a) / t * 1e6 / (r * s) }')
    echo "$out cpu/answer=${us}us"
}

median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "server on cores $server_cores, load on $load_cores; $rounds rounds of ${seconds}s; $(uptime)"
for round in $(seq "$rounds"); do
    for c in 20 200; do
        for file in line.script file4k.txt; do
            line=$(run "$file" "$c")
            echo "round $round, $c connections, $file: $line, load $(cut -d' ' -f1 /proc/loadavg)"
            name=${file%%.*}_$c
            echo "$line" | sed 's/^rate=\([0-9]*\).*/\1/' >>"$work/figures/rate_$name"
            echo "$line" | sed 's/.*p99=\([0-9.]*\)ms.*/\1/' >>"$work/figures/p99_$name"
            echo "$line" | sed 's/.*max=\([0-9.]*\)ms.*/\1/' >>"$work/figures/max_$name"
            echo "$line" | sed 's/.*cpu\/answer=\([0-9]*\)us.*/\1/' >>"$work/figures/cpu_$name"
        done
        paste "$work/figures/rate_line_$c" "$work/figures/rate_file4k_$c" | tail -1 |
            awk '{ printf "%.3f\n", $1 / $2 }' >>"$work/figures/ratio_$c"
    done
done
echo "medians of $rounds rounds ($(uptime)):"
for c in 20 200; do
    echo "$c connections: page $(median "$work/figures/rate_line_$c")/s (p99 $(median "$work/figures/p99_line_$c") ms, max $(median "$work/figures/max_line_$c") ms, $(median "$work/figures/cpu_line_$c") us CPU), file $(median "$work/figures/rate_file4k_$c")/s (p99 $(median "$work/figures/p99_file4k_$c") ms, max $(median "$work/figures/max_file4k_$c") ms, $(median "$work/figures/cpu_file4k_$c") us CPU), page/file $(median "$work/figures/ratio_$c") (rounds: $(tr '\n' ' ' <"$work/figures/ratio_$c"))"
done
