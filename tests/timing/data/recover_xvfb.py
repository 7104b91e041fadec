# Run by the recovery test under xvfb-run: starts the program with the settings of the test folder
# (web server on, a control key, one simulator decoder), starts a run with remote command 2, waits
# for simulated passings in the event log and kills the program with SIGKILL. Starts it again,
# answers its question with Return (xdotool), and waits for the run to go on with new passings;
# ends it with command 11. The log is read with Python's own sqlite3. Prints one finding per line.
# Usage: recover_xvfb.py <program> <test folder> <control key>
import base64
import os
import signal
import sqlite3
import subprocess
import sys

import program_web
from program_web import run_state, wait_for

program, root, key = sys.argv[1], sys.argv[2], sys.argv[3]
user = os.path.join(root, "home", "lapwright")
recovery = os.path.join(user, "settings", "raceState.bin")


def ask(query, authorized):
    return program_web.ask(query, key if authorized else None)


def rows():
    return program_web.log_rows(user)


def simulated(found):
    # A passing (type 11) of the simulator (decoder type 1); see run_xvfb.py for the layout.
    out = []
    for when, text in found:
        event = base64.b64decode(text)
        at = 35 + 2 + int.from_bytes(event[35:37], "big")
        if int.from_bytes(event[0:2], "big") == 11 and event[at] == 1:
            out.append(when)
    return out


def find_window(name, seconds):
    def search():
        found = subprocess.run(["xdotool", "search", "--name", name], capture_output=True, text=True)
        return found.stdout.split("\n")[0].strip() if found.returncode == 0 else None
    return wait_for(search, seconds)


env = dict(os.environ, HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
           LAPWRIGHT_LOCK_DIR=os.path.join(root, "lock"), QT_QPA_PLATFORM="xcb", ASAN_OPTIONS="detect_leaks=0")
log = open(os.path.join(root, "program.log"), "w")


def start():
    return subprocess.Popen([program], cwd=os.path.join(root, "start"), env=env, stdout=log, stderr=log)


process = start()
try:
    print("web", "answers" if wait_for(lambda: ask({"cmd": "raceinfo"}, False), 90) else "silent")
    print("start", ask({"cmd": "guiCommand", "value": "2"}, True))
    print("raceinfo", wait_for(lambda: run_state() == "running" and "running", 30) or run_state())
    print("passings", "seen" if wait_for(lambda: len(simulated(rows())) >= 4, 90) else "missing")
    process.send_signal(signal.SIGKILL)
    process.wait(20)
    before = rows()
    killed_at = max(simulated(before), default=0)
    print("killed rows", len(before) > 0)
    print("recovery file", os.path.exists(recovery))

    process = start()
    question = find_window("^Question$", 90)
    print("question", "shown" if question else "missing")
    if question:
        # --sync waits for the focus without end when it never comes: bound it.
        try:
            subprocess.run(["xdotool", "windowfocus", "--sync", question], timeout=15)
        except subprocess.TimeoutExpired:
            print("focus missing")
        subprocess.run(["xdotool", "key", "Return"], timeout=15)
    print("raceinfo", wait_for(lambda: run_state() == "running" and "running", 60) or run_state())
    print("new passings", "seen" if wait_for(lambda: len([t for t in simulated(rows()) if t > killed_at]) >= 9, 90)
          else "missing")
    after = rows()
    print("kept", after[:len(before)] == before)
    print("stop", ask({"cmd": "guiCommand", "value": "11"}, True))
    print("raceinfo", wait_for(lambda: run_state() == "stopped" and "stopped", 30) or run_state())
    print("recovery file gone", bool(wait_for(lambda: not os.path.exists(recovery), 10)))
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(user, "events", "Event"), uri=True, timeout=5)
    print("results", db.execute("SELECT count(*) FROM results").fetchone()[0])
    db.close()
finally:
    # Closing is refused while the decoders run: the test ends the program itself.
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    log.close()
