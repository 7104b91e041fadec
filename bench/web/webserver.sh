#!/bin/sh
# Load figures of the web server (not run by CI): wrk keep-alive requests per second on a 4 KiB
# static file and on a small script page, beside nginx serving the same file from the same
# folder with its own configuration, in the same run; then 200 idle WebSocket clients
# (python3-websockets) for 30 s with the server's CPU time, threads and memory.
# Every answer of every run must be a 200: curl checks each URL first and a wrk script counts the
# answers with another status; the script fails when there is one.
# Everything runs on 127.0.0.1. Usage: bench/web/webserver.sh [seconds-of-wrk]
#
# Pinned: bench/web/webserver.sh --pinned [rounds] [seconds-of-wrk]
# Our server and nginx (one worker a core) on the same cores (LW_BENCH_SERVER_CORES, 0-1), wrk
# on others (LW_BENCH_WRK_CORES, 4-5), 20 and 200 keep-alive connections; then our server again
# on LW_BENCH_WIDE_CORES (0-3). Prints each round and the medians over the rounds (3).
# LW_BENCH_BUILD names the build folder (build/release).
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
pinned=""
if [ "$1" = "--pinned" ]; then
    pinned=1
    rounds=${2:-3}
    seconds=${3:-10}
else
    seconds=${1:-10}
fi
server_cores=${LW_BENCH_SERVER_CORES:-0-1}
wide_cores=${LW_BENCH_WIDE_CORES:-0-3}
wrk_cores=${LW_BENCH_WRK_CORES:-4-5}
# Cores of a taskset list such as 0-1 or 0,2,4-5.
count_cores() {
    echo "$1" | tr ',' '\n' | awk -F- '{ n += (NF == 2 ? $2 - $1 + 1 : 1) } END { print n }'
}
pin=""
nginx_workers=2
if [ -n "$pinned" ]; then
    pin="taskset -c $server_cores"
    nginx_workers=$(count_cores "$server_cores")
fi
build="${LW_BENCH_BUILD:-$root/build/release}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLW_SANITIZE=OFF -DLW_TESTS=OFF \
      -DLW_SQLITE_DIR="$("$root/scripts/sqlite")" >/dev/null
cmake --build "$build" -j 4 --target bench_webserver_host >/dev/null

work=$(mktemp -d /tmp/lw_webbench_XXXXXX)
host_pid=""
nginx_pid=""
cleanup() {
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/root/web" "$work/nginx"
# mktemp -d makes a folder only its owner may enter: nginx's workers run as another user.
chmod 755 "$work" "$work/root" "$work/root/web"
/usr/bin/python3 -c "import sys; sys.stdout.write(('Lap times of the heat, line 0123456789\n' * 200)[:4096])" \
    >"$work/root/web/file4k.txt"
echo "page(){ div(id=1){ 'Hello' } }" >"$work/root/web/small.script"
echo "if (\$wsData) { 'echo:' \$wsData }" >"$work/root/web/ws.script"
echo "page(){ 'Lap 12 of 50, kart 7' }" >"$work/root/web/line.script"

# Our server: its standard input is a pipe the script holds; closing it ends the server.
mkfifo "$work/stdin"
$pin "$build/bench/bench_webserver_host" "$work/root" "$work/port" <"$work/stdin" >/dev/null 2>&1 &
host_pid=$!
exec 3>"$work/stdin"
for i in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

# nginx on a free port with its own configuration.
nginx_port=$(/usr/bin/python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes $nginx_workers;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_requests 1000000;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/root;
    }
}
EOF
$pin /usr/sbin/nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
sleep 1

# Counts, over wrk's threads, the answers whose status is not 200, and the answers that came
# after the ramp (the first argument, in seconds) and before the end (the second): their rate is
# the steady rate, with every connection open.
cat >"$work/status.lua" <<'EOF'
local ffi = require("ffi")
ffi.cdef[[
typedef struct { long tv_sec; long tv_nsec; } lw_timespec;
int clock_gettime(int clock, lw_timespec* out);
]]
local clock = ffi.new("lw_timespec")
local function now()
    ffi.C.clock_gettime(1, clock)
    return tonumber(clock.tv_sec) + tonumber(clock.tv_nsec) * 1e-9
end
local threads = {}
function setup(thread)
    table.insert(threads, thread)
end
function init(args)
    other = 0
    steady = 0
    ramp = tonumber(args[1] or 0)
    finish = tonumber(args[2] or 0)
    local start = now()
    from = start + ramp
    to = start + finish
end
function response(status, headers, body)
    if status ~= 200 then
        other = other + 1
    end
    local t = now()
    if t >= from and t < to then
        steady = steady + 1
    end
end
function done(summary, latency, requests)
    local total = 0
    local counted = 0
    local window = 0
    for _, thread in ipairs(threads) do
        total = total + thread:get("other")
        counted = counted + thread:get("steady")
        window = thread:get("to") - thread:get("from")
    end
    io.write(string.format("answers not 200: %d\n", total))
    if window > 0 then
        io.write(string.format("steady requests/s: %.2f\n", counted / window))
    end
end
EOF

# One answer checked with curl before the load.
check() {
    status=$(curl -s -o /dev/null -w '%{http_code}' "$1")
    if [ "$status" != 200 ]; then
        echo "$1 answered $status, not 200" >&2
        exit 1
    fi
}

# wrk's rate, with the count of answers that were not 200; a script of requests may come first
# (-s file), run together with the counter; -c n sets the connections (20). Fails when an
# answer was not 200 or a socket failed. The accept loop takes about ten connections a second:
# a run first ramps up for that long and a second more (3 s for 20 connections, 21 s for 200),
# for us and nginx alike, and the rate is that of the answers after the ramp; a connection still
# in the listen queue counts no time-out.
rate() {
    script="$work/status.lua"
    connections=20
    while [ $# -gt 1 ]; do
        case "$1" in
        -s)
            cat "$2" "$work/status.lua" >"$work/run.lua"
            script="$work/run.lua"
            shift 2 ;;
        -c)
            connections=$2
            shift 2 ;;
        *) break ;;
        esac
    done
    check "$1"
    ramp=$((connections / 10 + 1))
    duration=$((seconds + ramp))
    timeout=$((ramp + 5))
    wrk_pin=""
    [ -n "$pinned" ] && wrk_pin="taskset -c $wrk_cores"
    # The window ends half a second before wrk stops.
    out=$($wrk_pin wrk -t2 -c"$connections" -d"${duration}s" --timeout "${timeout}s" -s "$script" "$1" \
        -- "$ramp" "$(echo "$duration" | awk '{ print $1 - 0.5 }')")
    other=$(echo "$out" | awk '/answers not 200:/ { print $4 }')
    if [ "$other" != 0 ]; then
        echo "$1: ${other:-an unknown number of} answers were not 200" >&2
        echo "$out" >&2
        exit 1
    fi
    if echo "$out" | grep -q "Socket errors"; then
        echo "$1: $(echo "$out" | grep 'Socket errors')" >&2
        echo "$out" >&2
        exit 1
    fi
    echo "$out" | awk '/steady requests\/s:/ { print $3 }'
}

# Moves every thread of our server to the cores; the connection threads it starts later take the
# cores of its accept thread. Threads that end meanwhile are passed over.
repin() {
    sleep 2
    for task in /proc/"$host_pid"/task/*; do
        taskset -p -c "$1" "${task##*/}" >/dev/null 2>&1 || true
    done
}

# The median of the numbers in a file, one a line.
median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

if [ -n "$pinned" ]; then
    static="/web/file4k.txt"
    line="/web/line.script"
    ours="http://127.0.0.1:$port"
    theirs="http://127.0.0.1:$nginx_port"
    echo "server and nginx on cores $server_cores, wide server on $wide_cores, wrk on $wrk_cores; $rounds rounds of ${seconds}s"
    mkdir -p "$work/figures"
    for round in $(seq "$rounds"); do
        repin "$server_cores"
        for c in 20 200; do
            r=$(rate -c $c "$theirs$static"); echo "$r" >>"$work/figures/nginx_$c"
            echo "round $round, $c connections, static 4 KiB file, nginx: $r requests/s"
            r=$(rate -c $c "$ours$static"); echo "$r" >>"$work/figures/static_$c"
            echo "round $round, $c connections, static 4 KiB file, ours:  $r requests/s"
            r=$(rate -c $c "$ours$line"); echo "$r" >>"$work/figures/line_$c"
            echo "round $round, $c connections, one-line script page, ours: $r requests/s"
        done
        repin "$wide_cores"
        for c in 20 200; do
            r=$(rate -c $c "$ours$static"); echo "$r" >>"$work/figures/wide_$c"
            echo "round $round, $c connections, static 4 KiB file, ours on $wide_cores: $r requests/s"
        done
    done
    echo "medians of $rounds rounds:"
    for c in 20 200; do
        n=$(median "$work/figures/nginx_$c")
        s=$(median "$work/figures/static_$c")
        l=$(median "$work/figures/line_$c")
        w=$(median "$work/figures/wide_$c")
        echo "$c connections: nginx $n, ours $s ($(echo "$s $n" | awk '{ printf "%.2f", $1 / $2 }')x nginx), one-line page $l ($(echo "$l $s" | awk '{ printf "%.2f", $1 / $2 }')x our file), ours on $wide_cores $w ($(echo "$w $s" | awk '{ printf "%.2f", $1 / $2 }')x our $server_cores)"
    done
    exit 0
fi

r=$(rate "http://127.0.0.1:$port/web/file4k.txt")
echo "static 4 KiB file, ours:  $r requests/s"
r=$(rate "http://127.0.0.1:$nginx_port/web/file4k.txt")
echo "static 4 KiB file, nginx: $r requests/s"
r=$(rate "http://127.0.0.1:$port/web/small.script")
echo "small script page, ours:  $r requests/s"

# wrk sends no cookie back, so every request above makes a web session. Browsers and the display
# program send theirs: the same file again with 40 sessions taken in turn.
for i in $(seq 40); do
    curl -s -o /dev/null -D - "http://127.0.0.1:$port/web/file4k.txt" |
        sed -n 's/^[Ss]et-[Cc]ookie: CCSessionId=\([A-Za-z0-9]*\).*/"\1",/p'
done | tr -d '\r\n' >"$work/cookies"
cat >"$work/cookies.lua" <<EOF
local cookies = {$(cat "$work/cookies")}
local n = 0
request = function()
    n = n + 1
    return wrk.format("GET", "/web/file4k.txt", {["Cookie"] = "CCSessionId=" .. cookies[n % #cookies + 1]})
end
EOF
r=$(rate -s "$work/cookies.lua" "http://127.0.0.1:$port/web/file4k.txt")
echo "static 4 KiB file with session cookies, ours: $r requests/s"

# 200 idle WebSocket clients for 30 s: CPU time of the server over that time, its threads and
# its resident memory at the end.
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$host_pid/stat"; }
/usr/bin/python3 - "$port" "$host_pid" "$ticks" <<'EOF'
import asyncio, sys, time
import websockets
port, pid, ticks = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def cpu():
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks
def status(name):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith(name):
                return line.split()[1]
async def client(i, opened, measured):
    # The accept thread takes about ten connections a second: the clients come at that pace.
    await asyncio.sleep(i * 0.1)
    async with websockets.connect('ws://127.0.0.1:%d/web/ws.script' % port, open_timeout=60) as ws:
        await ws.send('hi')
        await ws.recv()
        opened.append(i)
        await measured.wait()
        await ws.send('bye')
        return await asyncio.wait_for(ws.recv(), 30) == 'echo:bye'
async def main():
    opened = []
    measured = asyncio.Event()
    idle_rss = int(status('VmRSS:'))
    tasks = [asyncio.ensure_future(client(i, opened, measured)) for i in range(200)]
    # Every client has either opened its connection or failed (a failed one never opens).
    while len(opened) + sum(1 for t in tasks if t.done()) < 200:
        await asyncio.sleep(0.1)
    start_cpu, start = cpu(), time.time()
    await asyncio.sleep(30)
    used = (cpu() - start_cpu) / (time.time() - start)
    threads, rss = status('Threads:'), status('VmRSS:')
    measured.set()
    results = await asyncio.gather(*tasks, return_exceptions=True)
    print('200 idle WebSocket clients for 30 s: %d kept, server CPU %.2f cores, %s threads, %s kB resident, '
          '%d kB more per connection than before them'
          % (sum(1 for r in results if r is True), used, threads, rss, (int(rss) - idle_rss) // 200))
asyncio.run(main())
EOF
