# What the scripts that drive the program itself under xvfb-run share: its race-control page on
# port 8080 asked with or without the control key, waiting for a condition, the run state from
# "raceinfo", and the rows of the event log read with Python's own sqlite3.
import os
import sqlite3
import time
import urllib.parse
import urllib.request

BASE = "http://127.0.0.1:8080/web/controlEvent.script?"


# Why the last request that failed did: its HTTP status or socket error.
last_error = None


def ask(query, key=None):
    global last_error
    request = urllib.request.Request(BASE + urllib.parse.urlencode(query))
    if key:
        request.add_header("Authorization", "Bearer " + key)
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.read().decode("utf-8", "replace")
    except OSError as error:
        last_error = "%s %s" % (type(error).__name__, error)
        return None


def listeners(port=8080):
    """The processes listening on the port (ss's lines), for a finding that explains a failure."""
    import subprocess
    try:
        done = subprocess.run(["ss", "-Hltnp", "sport = :%d" % port], capture_output=True, text=True, timeout=10)
        return " | ".join(line.strip() for line in done.stdout.splitlines()) or "none"
    except (OSError, subprocess.SubprocessError) as error:
        return "unknown (%s)" % error


def port_taken(port=8080):
    """Whether something accepts connections on the port of 127.0.0.1."""
    import socket
    with socket.socket() as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def wait_for(test, seconds, alive=None):
    """The test's first true value within the seconds, or None; sooner once alive() says the
    program it asks has ended."""
    end = time.time() + seconds
    while time.time() < end:
        value = test()
        if value:
            return value
        if alive is not None and not alive():
            return None
        time.sleep(0.2)
    return None


def log_tail(path, lines=40):
    """The last lines of a program's log, for a finding that explains a failure."""
    try:
        with open(path, errors="replace") as log:
            return "".join(log.readlines()[-lines:])
    except OSError as error:
        return "unreadable (%s)" % error


def run_state():
    info = ask({"cmd": "raceinfo"})
    return info.rsplit("|", 1)[-1].strip() if info else None


def log_rows(user):
    """The (datetime, event) rows of the user folder's event database, in their order."""
    path = os.path.join(user, "events", "Event")
    if not os.path.exists(path):
        return []
    try:
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
        found = db.execute("SELECT datetime, event FROM log ORDER BY rowid").fetchall()
        db.close()
    except sqlite3.Error:
        return []
    return found
