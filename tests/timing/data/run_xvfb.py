# Run by the run-control test under xvfb-run: starts the program with the settings of the test
# folder (web server on, a control key, one simulator decoder), starts a run with remote command 2,
# waits for simulated passings in the event log, ends the run with command 11 and reads the log
# with Python's own sqlite3. Prints one finding per line, then the log's rows as JSON.
# Usage: run_xvfb.py <program> <test folder> <control key>
import base64
import json
import os
import signal
import subprocess
import sys

import program_web
from program_web import run_state, wait_for

program, root, key = sys.argv[1], sys.argv[2], sys.argv[3]
user = os.path.join(root, "home", "lapwright")


def ask(query, authorized):
    return program_web.ask(query, key if authorized else None)


def rows():
    found = program_web.log_rows(user)
    out = []
    for when, text in found:
        event = base64.b64decode(text)
        # type, flag byte, four 64-bit times, the competitor number (16-bit length, UTF-8),
        # then the decoder's type, location and timeline.
        kind = int.from_bytes(event[0:2], "big")
        at = 35 + 2 + int.from_bytes(event[35:37], "big")
        out.append({"type": kind, "time": when, "decoder": event[at], "location": event[at + 1]})
    return out


def simulated_passings():
    return [r for r in rows() if r["type"] == 11 and r["decoder"] == 1]


# Each finding reaches the test as soon as it is printed, also when the test's bound ends the script.
sys.stdout.reconfigure(line_buffering=True)
env = dict(os.environ, HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
           LAPWRIGHT_LOCK_DIR=os.path.join(root, "lock"), QT_QPA_PLATFORM="xcb", ASAN_OPTIONS="detect_leaks=0")
# A port held by another program stops the start at its warning: say who holds it, and wait.
if program_web.port_taken():
    print("port 8080 taken before the start:", program_web.listeners())
    print("port 8080", "free" if wait_for(lambda: not program_web.port_taken(), 60) else "still taken")
logpath = os.path.join(root, "program.log")
log = open(logpath, "w")
process = subprocess.Popen([program], cwd=os.path.join(root, "start"), env=env, stdout=log, stderr=log)


def alive():
    return process.poll() is None


def wait(test, seconds):
    return wait_for(test, seconds, alive)


def explain(step):
    print(step, "error", program_web.last_error, "| listening:", program_web.listeners(), "| ours:", process.pid,
          "| exit code:", process.poll())


try:
    # A first start makes four databases; on a machine busy with other tests' disks that may take
    # minutes, and the first requests after its first answer have failed there too.
    print("web", "answers" if wait(lambda: ask({"cmd": "raceinfo"}, False), 150) else "silent")
    before = wait(run_state, 40)
    print("before", before)
    if before is None:
        explain("before")
    # Sent again only while it did not arrive: a second start of a running run starts nothing.
    started = wait(lambda: ask({"cmd": "guiCommand", "value": "2"}, True), 40)
    print("start", started)
    if started is None:
        explain("start")
    print("raceinfo", wait(lambda: run_state() == "running" and "running", 20) or run_state())
    # Written once the START is applied, which the web thread may see first.
    recovery = os.path.join(user, "settings", "raceState.bin")
    print("recovery file", bool(wait(lambda: os.path.exists(recovery), 10)))
    print("passings", "seen" if wait(lambda: len(simulated_passings()) >= 6, 60) else "missing")
    # The passings logged before the STOP is sent; a kart still on the track then finishes its
    # lap after it.
    print("passings before stop", len(simulated_passings()))
    print("stop", ask({"cmd": "guiCommand", "value": "11"}, True))
    print("raceinfo", wait(lambda: run_state() == "stopped" and "stopped", 20) or run_state())
    # The STOP is in the log once it is applied.
    print("stop row", "logged" if wait(lambda: any(r["type"] == 401 for r in rows()), 20) else "missing")
    if not alive():
        print("program ended with exit code", process.poll())
    print("rows", json.dumps(rows()))
finally:
    # Closing is refused while the decoders run: the test ends the program itself.
    code = process.poll()
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    log.close()
    if code is not None:
        print("program log:\n" + program_web.log_tail(logpath))
