#!/bin/bash
# The speed goals measured beside their peers, in one run on a Release build that is already
# built (this script builds nothing), with the cores pinned; prints one table: goal, figure, met.
#
#   1 AES-128-GCM and AES-256-GCM seal and open, 16 KiB records, beside `openssl speed -evp`
#   2 RSA-2048 signature and check, ECDSA P-256 signature, x25519, beside `openssl speed`
#   3 the one-line script page beside the 4 KiB file at 20 and 200 connections (web/scriptpage.sh)
#   4 a passing on the panel, the monitor.script board and an RMonitor client's $G line
#     (display/passing_screens.py latency; the programs' LW_STAMP_FILE trace)
#   5 the idle cost of Lapwright, its 50 boards and Trackboard (display/passing_screens.py idle)
#
# Usage: bench/goals.sh [options] BUILD
#   BUILD            a Release build folder with bench_crypto, bench_webserver_host,
#                    bench_keepalive_load, bench_screens_settings, Lapwright and Trackboard
#   --cores LIST     at least three cores (default 12-14): the first two carry the benchmarks and
#                    the web server, the rest the load tool; items 4 and 5 run on all of them
#   --reps N         paired repetitions of items 1 and 2, rounds of item 3 (default 5)
#   --passings N     passings of item 4 (default 500, about 33 minutes)
#   --idle SECONDS   window of item 5 (default 60)
#   --items LIST     which items, e.g. 1,2 (default 1,2,3,4,5)
#   --log DIR        keep every item's own output there (default a new folder in /tmp)
# Items 4 and 5 take ports 8080, 8081 and 50000 and wait for /tmp/lw-fixedports.lock; they need
# Xvfb, chromium and the browser driver in tests/node_modules (npm ci in tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=12-14 reps=5 passings=500 idle=60 items=1,2,3,4,5 log=""
while [ $# -gt 1 ]; do
    case "$1" in
    --cores) cores=$2 ;;
    --reps) reps=$2 ;;
    --passings) passings=$2 ;;
    --idle) idle=$2 ;;
    --items) items=$2 ;;
    --log) log=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ $# -eq 1 ] || { sed -n '2,/^set -e/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2; exit 2; }
build=$(cd "$1" && pwd)
for program in bench/bench_crypto bench/bench_webserver_host bench/bench_keepalive_load \
               bench/bench_screens_settings timing/Lapwright display/Trackboard; do
    [ -x "$build/$program" ] || { echo "$build/$program is missing: build it first" >&2; exit 2; }
done
# The cores one by one: "12-14,16" gives 12 13 14 16.
list=$(echo "$cores" | tr ',' '\n' | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }')
[ "$(echo "$list" | wc -l)" -ge 3 ] || { echo "--cores needs at least three cores" >&2; exit 2; }
pair=$(echo "$list" | sed -n '1,2p' | paste -sd,)
first=$(echo "$list" | sed -n 1p)
rest=$(echo "$list" | sed -n '3,$p' | paste -sd,)
all=$(echo "$list" | paste -sd,)
[ -n "$log" ] || log=$(mktemp -d /tmp/lw_goals_XXXXXX)
mkdir -p "$log"
table="$log/table"
: >"$table"
crypto="$build/bench/bench_crypto"

note() { echo "[$(date -u +%H:%M:%S)] $*" >&2; }
has() { case ",$items," in *",$1,"*) return 0 ;; esac; return 1; }
took() { note "item $1 took $(($(date +%s) - $2)) s"; echo "item $1: $(($(date +%s) - $2)) s" >>"$log/durations"; }

# Medians and ranges of paired figures, one table row each. Reads "name value" lines (a value per
# repetition) from the files given; "row NAME GOAL OP LIMIT FORMAT UNIT" lines on its standard input
# name the ratio to judge (OP ge or le) and the figures to print beside it.
rows_program=$(cat <<'EOF'
import sys, statistics
values = {}
for path in sys.argv[1:]:
    for line in open(path):
        name, value = line.split()
        values.setdefault(name, []).append(float(value))
def fig(name, form):
    v = values.get(name, [])
    if not v:
        return "no figure"
    return (form % statistics.median(v)) + " (" + (form % min(v)) + "–" + (form % max(v)) + ")"
for line in sys.stdin:
    _, name, goal, op, limit, extra = line.rstrip("\n").split("|")
    v = values.get(name, [])
    if not v:
        print("%s|no figure|no" % goal)
        continue
    m = statistics.median(v)
    met = m >= float(limit) if op == "ge" else m <= float(limit)
    beside = "; ".join(fig(n, f) + " " + u for n, f, u in (x.split(",") for x in extra.split(";") if x))
    print("%s|%s× over %d%s|%s" % (goal, fig(name, "%.2f"), len(v), "; " + beside if beside else "",
                                    "yes" if met else "no"))
EOF
)
rows() { python3 -c "$rows_program" "$@"; }

note "build $build, cores $all (pair $pair, load $rest), log $log; $(cut -d' ' -f1-3 /proc/loadavg)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >"$log/load"

if has 1; then
    start=$(date +%s)
    : >"$log/aes.fig"
    for i in $(seq "$reps"); do
        taskset -c "$pair" "$crypto" --benchmark_filter='BM_Ours/[23]/[01]/1$' --benchmark_min_time=0.5 \
            --benchmark_format=json >"$log/aes_ours_$i.json" 2>/dev/null
        for bits in 128 256; do
            taskset -c "$first" openssl speed -mr -evp "aes-$bits-gcm" -bytes 16384 -seconds 3 \
                >"$log/aes_openssl_${bits}_$i.txt" 2>/dev/null
        done
        python3 - "$log" "$i" >>"$log/aes.fig" <<'EOF'
import json, sys
log, i = sys.argv[1], sys.argv[2]
ours = {b["name"]: b["bytes_per_second"] / 1e6 for b in json.load(open("%s/aes_ours_%s.json" % (log, i)))["benchmarks"]}
for bits, kind in (("128", 2), ("256", 3)):
    line = [l for l in open("%s/aes_openssl_%s_%s.txt" % (log, bits, i)) if l.startswith("+F:")][0]
    theirs = float(line.strip().split(":")[-1]) / 1e6
    print("openssl%s %.1f" % (bits, theirs))
    for way, op in (("seal", 0), ("open", 1)):
        mine = ours["BM_Ours/%d/%d/1" % (kind, op)]
        print("ours%s%s %.1f" % (bits, way, mine))
        print("ratio%s%s %.4f" % (bits, way, mine / theirs))
EOF
        note "item 1, repetition $i of $reps"
    done
    rows "$log/aes.fig" >>"$table" <<'EOF'
row|ratio128seal|AES-128-GCM seal ≥ 0.3× openssl speed -evp (16 KiB)|ge|0.3|ours128seal,%.0f,MB/s;openssl128,%.0f,MB/s openssl
row|ratio128open|AES-128-GCM open ≥ 0.3× openssl's seal|ge|0.3|ours128open,%.0f,MB/s
row|ratio256seal|AES-256-GCM seal ≥ 0.3× openssl speed -evp (16 KiB)|ge|0.3|ours256seal,%.0f,MB/s;openssl256,%.0f,MB/s openssl
row|ratio256open|AES-256-GCM open ≥ 0.3× openssl's seal|ge|0.3|ours256open,%.0f,MB/s
EOF
    took 1 "$start"
fi

if has 2; then
    start=$(date +%s)
    : >"$log/pk.fig"
    for i in $(seq "$reps"); do
        taskset -c "$pair" "$crypto" --benchmark_min_time=1 --benchmark_format=json \
            --benchmark_filter='BM_Rsa2048Sign$|BM_Rsa2048Verify$|BM_EcdsaP256Sign$|BM_EcdhSharedSecret/1215$' \
            >"$log/pk_ours_$i.json" 2>/dev/null
        taskset -c "$pair" openssl speed -mr -seconds 3 rsa2048 ecdsap256 ecdhx25519 >"$log/pk_openssl_$i.txt" 2>/dev/null
        python3 - "$log" "$i" >>"$log/pk.fig" <<'EOF'
import json, sys
log, i = sys.argv[1], sys.argv[2]
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
ours = {b["name"]: b["cpu_time"] * scale[b["time_unit"]] for b in json.load(open("%s/pk_ours_%s.json" % (log, i)))["benchmarks"]}
theirs = {}
for line in open("%s/pk_openssl_%s.txt" % (log, i)):
    f = line.strip().split(":")
    if f[0] == "+F2" and f[2] == "2048":
        theirs["rsasign"], theirs["rsaverify"] = 1e6 / float(f[3]), 1e6 / float(f[4])
    elif f[0] == "+F4" and f[2] == "256":
        theirs["ecdsasign"] = 1e6 / float(f[3])
    elif f[0] == "+F5" and f[2] == "253":
        theirs["x25519"] = 1e6 / float(f[3])
for name, bench in (("rsasign", "BM_Rsa2048Sign"), ("rsaverify", "BM_Rsa2048Verify"),
                    ("ecdsasign", "BM_EcdsaP256Sign"), ("x25519", "BM_EcdhSharedSecret/1215")):
    print("ours_%s %.2f" % (name, ours[bench]))
    print("openssl_%s %.2f" % (name, theirs[name]))
    print("ratio_%s %.4f" % (name, ours[bench] / theirs[name]))
EOF
        note "item 2, repetition $i of $reps"
    done
    rows "$log/pk.fig" >>"$table" <<'EOF'
row|ratio_rsasign|RSA-2048 signature ≤ 4× openssl's time|le|4|ours_rsasign,%.0f,µs;openssl_rsasign,%.0f,µs openssl
row|ratio_rsaverify|RSA-2048 check ≤ 3× openssl's time|le|3|ours_rsaverify,%.1f,µs;openssl_rsaverify,%.1f,µs openssl
row|ratio_ecdsasign|ECDSA P-256 signature ≤ 4× openssl's time|le|4|ours_ecdsasign,%.1f,µs;openssl_ecdsasign,%.1f,µs openssl
row|ratio_x25519|x25519 agreement ≤ 3× openssl's time|le|3|ours_x25519,%.1f,µs;openssl_x25519,%.1f,µs openssl
EOF
    took 2 "$start"
fi

if has 3; then
    start=$(date +%s)
    LW_BENCH_NO_BUILD=1 LW_BENCH_BUILD="$build" LW_BENCH_SERVER_CORES="$pair" LW_BENCH_WRK_CORES="$rest" \
        "$root/bench/web/scriptpage.sh" "$reps" 6 >"$log/scriptpage.txt" 2>&1
    : >"$log/page.fig"
    for c in 20 200; do
        sed -n "s/^round [0-9]*, $c connections, line.script: rate=\([0-9]*\).*cpu\/answer=\([0-9]*\)us.*/page$c \1\ncpupage$c \2/p" \
            "$log/scriptpage.txt" >>"$log/page.fig"
        sed -n "s/^round [0-9]*, $c connections, file4k.txt: rate=\([0-9]*\).*cpu\/answer=\([0-9]*\)us.*/file$c \1\ncpufile$c \2/p" \
            "$log/scriptpage.txt" >>"$log/page.fig"
        sed -n "s/^$c connections: .*(rounds: \(.*\))$/\1/p" "$log/scriptpage.txt" | tr ' ' '\n' | sed '/^$/d' |
            sed "s/^/ratio$c /" >>"$log/page.fig"
    done
    rows "$log/page.fig" >>"$table" <<'EOF'
row|ratio20|one-line script page ≥ 0.5× the file, 20 connections, 2 cores|ge|0.5|page20,%.0f,answers/s;file20,%.0f,file;cpupage20,%.0f,µs CPU;cpufile20,%.0f,µs file
row|ratio200|one-line script page ≥ 0.5× the file, 200 connections, 2 cores|ge|0.5|page200,%.0f,answers/s;file200,%.0f,file;cpupage200,%.0f,µs CPU;cpufile200,%.0f,µs file
EOF
    took 3 "$start"
fi

screens() {
    LW_BENCH_CORES="$all" flock /tmp/lw-fixedports.lock /usr/bin/python3 "$root/bench/display/passing_screens.py" "$build" "$@"
}

if has 4; then
    start=$(date +%s)
    screens latency "$passings" >"$log/latency.txt" 2>&1 || true
    python3 - "$log/latency.txt" >>"$table" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
for name, label, note in (("passing panel", "Trackboard's passing panel", ""),
                          ("monitor.script board", "monitor.script board in chromium", ""),
                          ("rmonitor $G", "RMonitor client's $G line", " (the feed's 1 s cycle)")):
    m = re.search(r"^" + re.escape(name) + r" n=(\d+) p50=(\d+) ms p99=(\d+) ms worst=(\d+) ms", text, re.M)
    if not m:
        print("%s: p50 ≤ 250 ms, p99 ≤ 400 ms|no figure|no" % label)
        continue
    n, p50, p99, worst = (int(x) for x in m.groups())
    print("%s: p50 ≤ 250 ms, p99 ≤ 400 ms%s|p50 %d ms, p99 %d ms, worst %d ms over %d|%s" % (
        label, note, p50, p99, worst, n, "yes" if p50 <= 250 and p99 <= 400 else "no"))
EOF
    took 4 "$start"
fi

if has 5; then
    start=$(date +%s)
    screens idle "$idle" >"$log/idle.txt" 2>&1 || true
    python3 - "$log/idle.txt" "$idle" >>"$table" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
found = {k: re.search(r"^%s cores ([0-9.]+)" % k, text, re.M) for k in ("lapwright", "trackboard", "together")}
if not found["together"]:
    print("idle: race, 50 boards, Trackboard < 0.5 core|no figure|no")
else:
    v = {k: float(m.group(1)) for k, m in found.items()}
    print("idle: race, 50 boards, Trackboard < 0.5 core|%.3f cores over %s s (Lapwright %.3f, Trackboard %.3f)|%s" % (
        v["together"], sys.argv[2], v["lapwright"], v["trackboard"], "yes" if v["together"] < 0.5 else "no"))
EOF
    took 5 "$start"
fi

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$log/load"
echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown); cores $all; $(paste -sd';' "$log/load" | sed "s/;/; /")"
echo "| goal | figure (median and range) | met |"
echo "|---|---|---|"
awk -F'|' '{ print "| " $1 " | " $2 " | " $3 " |" }' "$table"
note "durations: $(paste -sd',' "$log/durations" 2>/dev/null); outputs in $log"
