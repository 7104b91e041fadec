#!/usr/bin/python3
# A passing on the track's screens, and the pair's idle cost, on a build of Lapwright and
# Trackboard (a Release build for the figures), on an X server of its own.
#
# latency [N]: Lapwright with one simulated kart (laps of 3.1 to 5.1 s, one timeline, so that the
#   passing panel, which drops a passing within 3 s of the last one it took, shows every lap) and
#   its web and RMonitor servers on; Trackboard with the passing panel alone; the scoreboard
#   web/monitor.script in headless chromium (board_stamps.js); an RMonitor client on
#   127.0.0.1:50000. From the simulator's push of each start/finish passing into the event queue
#   to: the passing panel's text change, the board's row change (its lap count) and the client's
#   "$G" line with the new lap count. The programs' two ends come from their trace (LW_STAMP_FILE,
#   common/base/BenchStamp.h), the board's and the client's are stamped here; all CLOCK_MONOTONIC.
#   N passings on the panel (default 500, some 3.6 s each); p50, p99 and the worst of each screen.
# idle [SECONDS]: Lapwright with the simulator's first-start karts (10 karts, 30 s laps, 3
#   timelines) in a running run, 50 boards open in one chromium (LW_BENCH_BOARDS to change) and
#   Trackboard connected with a clock, passing, top-3, remaining-time and previous-run summary
#   panels; the CPU time of Lapwright and of Trackboard from /proc/<pid>/stat (utime + stime)
#   over the window (default 60 s) after 20 s of settling, as cores.
#
# Lapwright and Trackboard run pinned to cores 12-14 (LW_BENCH_CORES to change). The programs take
# ports 8080, 8081 and 50000: run it under the fixed-port lock.
#
# Usage: flock /tmp/lw-fixedports.lock /usr/bin/python3 bench/display/passing_screens.py \
#            BUILDFOLDER latency|idle [N]
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.abspath(os.path.join(here, "..", ".."))
tests = os.path.join(source, "tests")
sys.path.insert(0, os.path.join(tests, "display", "data"))
sys.path.insert(0, os.path.join(tests, "timing", "data"))
import pair_kit  # noqa: E402
import program_web  # noqa: E402
from pair_kit import say, wait_for  # noqa: E402

build = os.path.abspath(sys.argv[1])
mode = sys.argv[2]
amount = int(sys.argv[3]) if len(sys.argv) > 3 else (500 if mode == "latency" else 60)
cores = os.environ.get("LW_BENCH_CORES", "12,13,14")
key = "screens-bench-5e1f"
TIMING_LINE = 7


def percentile(values, share):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, max(0, int(round(share * len(ordered) + 0.5)) - 1))]


def figures(name, delays):
    if not delays:
        say(name, "no samples")
        return
    say(name, "n=%d p50=%.0f ms p99=%.0f ms worst=%.0f ms mean=%.0f ms" % (
        len(delays), percentile(delays, 0.5), percentile(delays, 0.99), max(delays), sum(delays) / len(delays)))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / float(os.sysconf("SC_CLK_TCK"))


class RMonitorClient(threading.Thread):
    """Reads the RMonitor feed; every "$G" line that changes a competitor's lap count is kept as
    (ns, key, laps)."""

    def __init__(self):
        super().__init__(daemon=True)
        self.lines = []
        self.running = True

    def run(self):
        laps = {}
        link = socket.create_connection(("127.0.0.1", 50000), timeout=5)
        link.settimeout(1)
        pending = b""
        while self.running:
            try:
                data = link.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            now = time.monotonic_ns()
            if not data:
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                fields = line.decode("latin-1").strip().split(",")
                if fields[0] == "$G" and len(fields) >= 4 and fields[3].strip().isdigit():
                    name, count = fields[2].strip('"'), int(fields[3])
                    if count != laps.get(name, -1):
                        laps[name] = count
                        self.lines.append((now, name, count))


def launch(desk, program, log, env):
    out = open(os.path.join(desk.root, log), "w")
    process = subprocess.Popen(["taskset", "-c", cores, program], cwd=os.path.join(desk.root, "start"), env=env,
                               stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
    desk.processes.append(process)
    return process


def boards(desk, env, *arguments):
    process = subprocess.Popen(["/usr/bin/node", os.path.join(here, "board_stamps.js")] + list(arguments),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                               text=True, start_new_session=True)
    desk.processes.append(process)
    lines = []

    def read():
        for line in process.stdout:
            lines.append(line.strip())
    threading.Thread(target=read, daemon=True).start()
    return process, lines


def start_race(minutes):
    say("run type", program_web.ask({"cmd": "selectRunType", "value": "Free practise"}, key))
    time.sleep(1)
    say("start", program_web.ask({"cmd": "guiCommand", "value": "2"}, key))
    say("running", bool(wait_for(lambda: program_web.run_state() == "running", 30)))
    say("length", program_web.ask({"cmd": "guiCommand", "value": "32", "number": str(minutes)}, key))


def latency_of(pushes, ends):
    """For each end (ns, ...), the delay in ms from the last push before it."""
    delays = []
    for end in ends:
        before = [p for p in pushes if p <= end[0]]
        if before:
            delays.append((end[0] - before[-1]) / 1e6)
    return delays


root = tempfile.mkdtemp(prefix="lw_screens_")
pair_kit.make_folders(root)
desk = pair_kit.Desk(root, tests, "1280x720x24")
stamps = os.path.join(root, "stamps.log")
# The trace only where it is read: the idle figures are the programs as they run on a race day.
env = dict(desk.env, LW_STAMP_FILE=stamps) if mode == "latency" else dict(desk.env)
for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
    env.pop(name, None)
user = os.path.join(root, "home", "lapwright")
say("load before", open("/proc/loadavg").read().strip())
try:
    say("x server", "up" if wait_for(lambda: desk.x("xdpyinfo"), 30) else "down")
    karts, lap, timelines = ("1", "2", "1") if mode == "latency" else ("10", "30", "3")
    subprocess.run([os.path.join(build, "bench", "bench_screens_settings"),
                    os.path.join(root, "start", "settings", "translator.bin"), key, karts, lap, timelines],
                   env=env, check=True)
    panels = [5, 0, 0, 0, 0] if mode == "latency" else [1, 5, 13, 4, 22]
    pair_kit.write_settings(os.path.join(user, "settings", "monitor.bin"),
                            [("autoStart", "TRUE"), ("address", "127.0.0.1"), ("displayClientStatus", "FALSE")] +
                            [("panel%d" % (i + 1), p) for i, p in enumerate(panels)])
    lapwright = launch(desk, os.path.join(build, "timing", "Lapwright"), "lapwright.log", env)
    say("lapwright web server", bool(wait_for(lambda: pair_kit.port_open(8080), 120, 0.5)))
    say("rmonitor server", bool(wait_for(lambda: pair_kit.port_open(50000), 60, 0.5)))
    trackboard = launch(desk, os.path.join(build, "display", "Trackboard"), "trackboard.log", env)
    window = wait_for(lambda: desk.x("xdotool", "search", "--onlyvisible", "--name", "^Monitor View$").split("\n")[0],
                      90)
    say("monitor view shown", bool(window))
    if window:
        desk.x("xdotool", "windowmove", window, "0", "0")
        desk.x("xdotool", "windowsize", window, "1280", "720")
    say("display linked", bool(wait_for(lambda: pair_kit.link_port(trackboard.pid, 8080), 60, 0.5)))

    if mode == "latency":
        client = RMonitorClient()
        client.start()
        browser, board_lines = boards(desk, env, "watch")
        say("board", wait_for(lambda: board_lines and board_lines[-1], 90, 0.5))
        start_race(240)
        begun = time.monotonic_ns()

        def panel_changes():
            if not os.path.exists(stamps):
                return []
            found = []
            with open(stamps) as f:
                for line in f:
                    parts = line.rstrip("\n").split(" ", 2)
                    if parts[0] == "panel" and int(parts[1]) > begun and parts[2].split("|")[2] not in ("", "00:00:000"):
                        found.append((int(parts[1]), parts[2]))
            return found
        last = [0, time.time()]
        restarts = [0]

        def last_push():
            found = 0
            with open(stamps) as f:
                for line in f:
                    parts = line.split()
                    if parts[0] == "push" and parts[3] == str(TIMING_LINE):
                        found = int(parts[1])
            return found

        def enough():
            # A simulated kart stops on the track now and then (about one lap in 65) and stays
            # there until the run ends: a new run brings it back.
            if (time.monotonic_ns() - max(last_push(), begun)) / 1e9 > 10:
                restarts[0] += 1
                program_web.ask({"cmd": "guiCommand", "value": "11"}, key)
                wait_for(lambda: program_web.run_state() == "stopped", 30)
                time.sleep(2)
                start_race(240)
                last[1] = time.time()
            got = len(panel_changes())
            if got // 50 != last[0] // 50:
                say("passings on the panel", got)
            if got != last[0]:
                last[:] = [got, time.time()]
            return got >= amount or time.time() - last[1] > 90
        wait_for(enough, amount * 10 + 120, 1)
        time.sleep(3)
        client.running = False
        pushes = []
        with open(stamps) as f:
            for line in f:
                parts = line.split()
                if parts[0] == "push" and int(parts[1]) > begun and int(parts[3]) == TIMING_LINE and parts[4] == "0":
                    pushes.append(int(parts[1]))
        panel = panel_changes()[:amount]
        # "board <ns> <number> <laps> <page ms>": the number is empty for a kart no competitor has.
        board = [(int(p[1]), p[-2]) for p in (line.split() for line in list(board_lines))
                 if len(p) >= 4 and p[0] == "board" and int(p[1]) > begun and p[-2] != "0"]
        rmonitor = [g for g in client.lines if g[0] > begun and g[2] > 0]
        with open(os.path.join(root, "screens.log"), "w") as out:
            for line in board_lines:
                out.write(line + "\n")
            for at, name, count in client.lines:
                out.write("rmonitor %d %s %d\n" % (at, name, count))
        say("start/finish passings pushed", len(pushes))
        say("runs started again", restarts[0])
        # The lap time shown is the one between the kart's last two pushes (the event times are
        # the PC's clock in ms, the pushes' stamps the monotonic clock: a few ms apart at most).
        shown = 0
        for at, text in panel:
            before = [p for p in pushes if p <= at]
            lap = text.split("|")[2].split(":")
            ms = (int(lap[-3]) * 60000 if len(lap) == 3 else 0) + int(lap[-2]) * 1000 + int(lap[-1])
            if len(before) >= 2 and abs((before[-1] - before[-2]) / 1e6 - ms) < 50:
                shown += 1
        say("panel changes showing the lap just pushed", "%d of %d" % (shown, len(panel)))
        # Where the time goes: the push to the race engine (Lapwright's event pump), the engine to
        # Trackboard's received race state holding the lap (the live page's run, the link, the
        # client's loop), that state to the panel's change (the panel's update timer, drawing).
        engine, state = [], []
        with open(stamps) as f:
            for line in f:
                parts = line.split()
                if parts[0] == "engine" and int(parts[1]) > begun:
                    engine.append((int(parts[1]), int(parts[3])))
                elif parts[0] == "state" and int(parts[1]) > begun:
                    state.append((int(parts[1]), int(parts[2])))
        steps = {"push to engine": [], "engine to trackboard's state": [], "state to panel": [],
                 "engine to board": [], "engine to $G": []}
        for at, _ in panel:
            push = [p for p in pushes if p <= at][-1:]
            ran = [e for e in engine if push and push[0] <= e[0] <= at][:1]
            if not ran:
                continue
            got = [g for g in state if ran[0][0] <= g[0] <= at and g[1] >= ran[0][1]][:1]
            steps["push to engine"].append((ran[0][0] - push[0]) / 1e6)
            if got:
                steps["engine to trackboard's state"].append((got[0][0] - ran[0][0]) / 1e6)
                steps["state to panel"].append((at - got[0][0]) / 1e6)
        # The engine's run of each start/finish push (a pit passing may follow it at once).
        taken = [[e for e in engine if e[0] >= p][:1] for p in pushes]
        taken = [t[0] for t in taken if t]
        for ends, name in ((board, "engine to board"), (rmonitor, "engine to $G")):
            for end in ends:
                ran = [e for e in taken if e[0] <= end[0]][-1:]
                if ran:
                    steps[name].append((end[0] - ran[0][0]) / 1e6)
        for name, delays in steps.items():
            figures("  " + name, delays)
        # Every panel change follows its own push: the lap time shown is the one just completed.
        figures("passing panel", latency_of(pushes, panel))
        figures("monitor.script board", latency_of(pushes, board))
        figures("rmonitor $G", latency_of(pushes, rmonitor))
        say("trackboard running", trackboard.poll() is None)
        say("lapwright running", lapwright.poll() is None)
    else:
        start_race(240)
        browser, board_lines = boards(desk, env, "open", os.environ.get("LW_BENCH_BOARDS", "50"))
        say("boards", wait_for(lambda: board_lines and board_lines[-1], 180, 0.5))
        time.sleep(20)
        before = {name: cpu_seconds(p.pid) for name, p in (("lapwright", lapwright), ("trackboard", trackboard))}
        at = time.time()
        time.sleep(amount)
        span = time.time() - at
        used = {name: (cpu_seconds(p.pid) - before[name]) / span
                for name, p in (("lapwright", lapwright), ("trackboard", trackboard))}
        for name, value in used.items():
            say("%s cores" % name, "%.3f" % value)
        say("together cores", "%.3f" % sum(used.values()))
        say("run", program_web.ask({"cmd": "raceinfo"}))
    say("load after", open("/proc/loadavg").read().strip())
finally:
    for process in desk.processes:
        if process.stdin:
            try:
                process.stdin.close()
            except OSError:
                pass
    desk.stop_all()
    if os.environ.get("LW_BENCH_KEEP"):
        say("kept", root)
    else:
        shutil.rmtree(root, ignore_errors=True)
