#!/usr/bin/python3
# The displays at hour 23: the 24-hour race of bench/race/EnduranceRun.h (100 karts, 45 s laps,
# three timelines) grown in the race engine behind the race web server on port 8080
# (bench_endurance_server), and at each size a newly started Trackboard (clock, passing, top-3,
# remaining-time and summary panels, 1280 x 720 on an X server of its own) linking to it:
#   first picture: from the display client's request of the race state to its summary panel
#     filled with every record (the programs' trace, LW_STAMP_FILE); the first frame's size;
#   passing to panel: the race going on in real time for a while, from each start/finish
#     passing's due time (the server's 100 ms pump stands for Lapwright's) to the passing panel's
#     change showing that kart and lap time; p50, p99, worst;
#   Trackboard's resident size (VmRSS) with its panels, after that;
#   and a scoreboard (web/monitor.script) asking as a new board: its first answer's size and time.
# Trackboard does not run while the race is grown: the race goes from one size to the next
# without a display, which is then started anew.
#
# Run it in a network namespace of its own (port 8080):
#   unshare --net --mount sh -c 'ip link set lo up; mkdir -p /tmp/.X11-unix; \
#       mount -t tmpfs -o mode=1777 x /tmp/.X11-unix; \
#       exec /usr/bin/python3 bench/display/endurance_displays.py BUILDFOLDER [LIVE_SECONDS [SHARES]]'
# LIVE_SECONDS: the real-time part at each size (default 150); SHARES: comma-separated shares of
# the race (default 0.0069,0.01,0.1,0.5,1: minute 10, then the four sizes).
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.abspath(os.path.join(here, "..", ".."))
tests = os.path.join(source, "tests")
sys.path.insert(0, os.path.join(tests, "display", "data"))
import pair_kit  # noqa: E402
from pair_kit import say, wait_for  # noqa: E402

build = os.path.abspath(sys.argv[1])
live_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 150.0
shares = [float(s) for s in (sys.argv[3] if len(sys.argv) > 3 else "0.0069,0.01,0.1,0.5,1").split(",")]
EVENTS = 100 * 3 * 1920
PANELS = [8, 5, 13, 1, 4]


def percentile(values, share):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, max(0, int(round(share * len(ordered) + 0.5)) - 1))]


def lap_ms(text):
    """A lap time as the panel shows it, "(mm:)ss:zzz", in ms."""
    parts = [int(p) for p in text.strip().split(":")]
    if len(parts) == 3:
        return (parts[0] * 60 + parts[1]) * 1000 + parts[2]
    return parts[0] * 1000 + parts[1]


def stamps_of(path, begun=0):
    found = []
    if not os.path.exists(path):
        return found
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) >= 2 and int(parts[1]) > begun:
                found.append((parts[0], int(parts[1]), parts[2] if len(parts) > 2 else ""))
    return found


def resident_mb(pid, field="VmRSS"):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


class Server:
    def __init__(self, env):
        self.process = subprocess.Popen([os.path.join(build, "bench", "bench_endurance_server"),
                                         os.path.join(source, "resources")], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, env=env, start_new_session=True)
        self.lines = []
        self.answers = []
        self.lock = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            words = line.split()
            with self.lock:
                if words and words[0] == "line":
                    self.lines.append((int(words[1]), words[2], int(words[3]), int(words[4])))
                else:
                    self.answers.append(words)
                    self.lock.notify_all()

    def ask(self, command, timeout=3600):
        with self.lock:
            count = len(self.answers)
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        with self.lock:
            self.lock.wait_for(lambda: len(self.answers) > count, timeout)
            return self.answers[count] if len(self.answers) > count else None

    def wait_ready(self, timeout=60):
        with self.lock:
            self.lock.wait_for(lambda: self.answers, timeout)
            return self.answers[0] if self.answers else None


root = tempfile.mkdtemp(prefix="lw_endurance_displays_")
pair_kit.make_folders(root)
desk = pair_kit.Desk(root, tests, "1280x720x24")
env = dict(desk.env)
for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
    env.pop(name, None)
user = os.path.join(root, "home", "lapwright")
results = []
server = None
say("load before", open("/proc/loadavg").read().strip())
try:
    say("x server", "up" if wait_for(lambda: desk.x("xdpyinfo"), 30) else "down")
    pair_kit.write_settings(os.path.join(user, "settings", "monitor.bin"),
                            [("autoStart", "TRUE"), ("address", "127.0.0.1"), ("displayClientStatus", "FALSE")] +
                            [("panel%d" % (i + 1), p) for i, p in enumerate(PANELS)])
    server = Server(env)
    desk.processes.append(server.process)
    say("server", server.wait_ready())
    for share in shares:
        events = int(share * EVENTS)
        grown = server.ask("grow %d" % events)
        forms = server.ask("forms")
        board = server.ask("board web/monitor.script")
        say("share %g" % share, "grown %s, forms %s, board %s, load %s" % (
            grown, forms, board, open("/proc/loadavg").read().split()[0]))
        stamps = os.path.join(root, "stamps-%g.log" % share)
        started = time.monotonic_ns()
        trackboard = desk.launch(os.path.join(build, "display", "Trackboard"), "trackboard-%g.log" % share,
                                 LW_STAMP_FILE=stamps)

        def first_full_table():
            rows = [s for s in stamps_of(stamps) if s[0] == "table" and int(s[2].split()[0]) >= 100]
            return rows[0] if rows else None
        table = wait_for(first_full_table, 180, 0.1)
        trace = stamps_of(stamps)
        requests = [s for s in trace if s[0] == "request" and s[2] == "raceState"]
        states = [s for s in trace if s[0] == "state"]
        row = {"share": share, "events": events, "lap": grown[2] if grown else "?",
               "form_bytes": int(forms[1]), "write_ms": float(forms[2]), "json_bytes": int(forms[3]),
               "board_bytes": int(board[1]) if board else 0, "board_ms": float(board[2]) if board else 0}
        if table and requests:
            request = [r for r in requests if r[1] <= table[1]][-1]
            first_state = [s for s in states if s[1] >= request[1]][0]
            row.update(request_to_state_ms=(first_state[1] - request[1]) / 1e6,
                       first_frame_bytes=int(first_state[2].split()[1]),
                       request_to_table_ms=(table[1] - request[1]) / 1e6,
                       start_to_table_ms=(table[1] - started) / 1e6)
        else:
            say("first picture", "not seen (table %s, requests %d)" % (table, len(requests)))
        row["rss_first_mb"] = resident_mb(trackboard.pid)
        begun = time.monotonic_ns()
        with server.lock:
            lines_before = len(server.lines)
        server.ask("live %g" % live_seconds, live_seconds + 120)
        time.sleep(2)
        with server.lock:
            lines = server.lines[lines_before:]
        delays = []
        for kind, at, detail in stamps_of(stamps, begun):
            if kind != "panel":
                continue
            fields = detail.split("|")
            if len(fields) < 3 or fields[2] in ("", "00:00:000"):
                continue
            number, shown = fields[1].strip(), lap_ms(fields[2])
            due = [ln for ln in lines if ln[1] == number and ln[2] == shown and ln[0] <= at]
            if due:
                delays.append((at - due[-1][0]) / 1e6)
        row.update(n=len(delays), p50=percentile(delays, 0.5), p99=percentile(delays, 0.99),
                   worst=max(delays) if delays else float("nan"), line_passings=len(lines))
        row["rss_mb"] = resident_mb(trackboard.pid)
        row["hwm_mb"] = resident_mb(trackboard.pid, "VmHWM")
        row["load"] = open("/proc/loadavg").read().split()[0]
        say("result", row)
        results.append(row)
        pair_kit.stop(trackboard)
    server.ask("quit", 30)
finally:
    say("load after", open("/proc/loadavg").read().strip())
    for process in reversed(desk.processes):
        pair_kit.stop(process)
print()
print("| share | lap | whole form | first frame | request to state | request to full table | passing to panel n / p50 / p99 / worst | Trackboard VmRSS (peak) | board's first answer | load |")
for r in results:
    print("| %g | %s | %d B (%.0f ms) | %s B | %s ms | %s ms | %d / %.0f / %.0f / %.0f ms | %.0f MB (%.0f) | %d B, %.0f ms | %s |" % (
        r["share"], r["lap"], r["form_bytes"], r["write_ms"], r.get("first_frame_bytes", "?"),
        "%.0f" % r["request_to_state_ms"] if "request_to_state_ms" in r else "?",
        "%.0f" % r["request_to_table_ms"] if "request_to_table_ms" in r else "?",
        r["n"], r["p50"], r["p99"], r["worst"], r["rss_mb"], r["hwm_mb"], r["board_bytes"], r["board_ms"], r["load"]))
