#!/usr/bin/python3
# The operator's road through the timing program, on the real program as scripts/run starts it
# (its own X server, the test build's binary). Run on a private D-Bus session bus with Qt's
# accessibility bridge on: widgets are found by their role and text through AT-SPI
# (python3-pyatspi), as a screen reader finds them, and pressed through their actions; keys go
# with xdotool to the focused window. The event log is read with Python's own sqlite3 and its
# Base64 event form decoded here. Prints one finding per line ("name value"); every wait polls
# its condition with a generous bound.
#
# Usage: acceptance.py SCENARIO TESTFOLDER SOURCEFOLDER BUILDFOLDER ARTEFACTFOLDER
#   race     first start, competitors seeded, laps on screen and in a browser, end of run
#   recover  a run killed with SIGKILL and recovered with Yes
#   decline  a run killed with SIGKILL and not recovered (No)
#   decoder  a decoder added in the decoder settings dialog, listed after a restart, its passings logged
#   correct  a lap added from the log during the run
#   laplog   the lap log opened during the run, its chart growing, closed and opened again
# Each start of the program is driven by a process of its own (SCENARIO:STEP) on a session bus of
# its own (dbus-run-session, its runtime folder below the test folder): an accessibility bus that
# has seen a program end does not list the next one.
import base64
import json
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import time
import urllib.parse
import urllib.request

import pyatspi
from gi.repository import GLib

scenario, root, source, build, artefacts = sys.argv[1:6]
scenario, _, step = scenario.partition(":")
user = os.path.join(root, "home", "lapwright")
event_db = os.path.join(user, "events", "Event")
recovery = os.path.join(user, "settings", "raceState.bin")
data = os.path.dirname(os.path.abspath(__file__))
KARTS = 10
# The seeded competitors: transponder -> (number, first name, surname).
SEEDED = {1000 + i: (str(21 + i), "Kart", "Driver %d" % (1000 + i)) for i in range(KARTS)}
SEEDED[1003] = ("24", "Sean", 'O"Brien <b>')
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")


def say(name, value):
    print(name, value, flush=True)


def pump():
    """Lets the accessibility library take the bus's pending signals (applications that came or
    went, children added), which it reads only from the main loop."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(test, seconds, pause=0.2):
    end = time.time() + seconds
    while True:
        pump()
        try:
            value = test()
        except Exception:
            value = None
        if value:
            return value
        if time.time() >= end:
            return None
        time.sleep(pause)


# ---------------------------------------------------------------------------------------------
# The event log


def query(sql):
    """The rows of a query of the event database, opened read-only beside the program."""
    db = sqlite3.connect("file:%s?mode=ro" % event_db, uri=True, timeout=10)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def log_rows():
    """The (datetime, event) rows of the event database's log, in their order."""
    if not os.path.exists(event_db):
        return []
    return query("SELECT datetime, event FROM log ORDER BY rowid")


def decode(text):
    # Type (16 bits), a flag byte, four 64-bit times (the first: the event's time, epoch ms), the
    # competitor number (16-bit length and its bytes), then the decoder's type, location,
    # timeline and loop id (a byte each), the passing number (32 bits) and the transponder (64
    # bits); big-endian.
    event = base64.b64decode(text, validate=True)
    kind = int.from_bytes(event[0:2], "big")
    when = int.from_bytes(event[3:11], "big")
    at = 35 + 2 + int.from_bytes(event[35:37], "big")
    return {"type": kind, "time": when, "decoder": event[at], "location": event[at + 1],
            "timeline": event[at + 2], "transponder": int.from_bytes(event[at + 8:at + 16], "big")}


def passings(rows):
    """The start/finish passings (type 11, timing line 7, timeline 0) since the last START (400)."""
    events = [decode(text) for _, text in rows]
    starts = [i for i, e in enumerate(events) if e["type"] == 400]
    since = starts[-1] + 1 if starts else 0
    return [e for e in events[since:] if e["type"] == 11 and e["location"] == 7 and e["timeline"] == 0]


def laps_from_log(rows):
    """Laps per transponder as the log tells them: its start/finish passings minus one."""
    counts = {}
    for e in passings(rows):
        counts[e["transponder"]] = counts.get(e["transponder"], 0) + 1
    return {t: n - 1 for t, n in counts.items()}


def within_one_lap(shown, before, after):
    """Whether each competitor's shown laps lie within one lap of the log's count, read just before
    and just after; the texts of the ones that do not."""
    wrong = []
    for transponder in sorted(set(before) | set(after) | set(shown)):
        low = before.get(transponder, -1) - 1
        high = after.get(transponder, -1) + 1
        laps = shown.get(transponder)
        if laps is None or not low <= laps <= high:
            wrong.append("%d:%s(log %s..%s)" % (transponder, laps, before.get(transponder), after.get(transponder)))
    return wrong


def results_count():
    return query("SELECT count(*) FROM results")[0][0]


def integrity():
    return query("PRAGMA integrity_check")[0][0]


def seed_competitors():
    db = sqlite3.connect(os.path.join(user, "competitors", "Participants"), timeout=10)
    with db:
        for transponder, (number, first, surname) in sorted(SEEDED.items()):
            db.execute("INSERT INTO competitors (transponder_1, number, firstname, surname) VALUES (?, ?, ?, ?)",
                       (str(transponder), number, first, surname))
    db.close()


def run_state():
    """The run state as the race-control page tells it to anyone: the last field of "raceinfo"."""
    url = "http://127.0.0.1:8080/web/controlEvent.script?" + urllib.parse.urlencode({"cmd": "raceinfo"})
    try:
        with urllib.request.urlopen(url, timeout=10) as answer:
            return answer.read().decode("utf-8", "replace").rsplit("|", 1)[-1].strip()
    except OSError:
        return None


# ---------------------------------------------------------------------------------------------
# scripts/run and its X server


class Desk:
    """One start of scripts/run (or of "scripts/run trackboard" with what): its output, its
    display and the program's process id, and the display program's where it was started."""

    def __init__(self, what=None, display=None, out=None):
        self.out = os.path.join(root, out or "run-%s.log" % step)
        env = dict(os.environ)
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                   LAPWRIGHT_LOCK_DIR=os.path.join(root, "lock"), LW_BUILD_DIR=build,
                   LW_START_DIR=os.path.join(root, "start"),
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   # As scripts/test runs the tests, but no leak check for the GUI process (X's and
                   # the toolkit's client libraries keep memory to the end of the process) and the X
                   # keyboard library's bounded reads not taken for overflows.
                   ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:strict_string_checks=1:suppressions="
                                + os.path.join(data, "asan_gui.supp"),
                   UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
        # On a display that is there already scripts/run starts the program in its own place.
        if display:
            env["DISPLAY"] = display
        with open(self.out, "w") as out:
            command = ["/bin/sh", os.path.join(source, "scripts", "run")] + ([what] if what else [])
            self.process = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT,
                                            start_new_session=True)
        self.started = time.time()
        self.what = what
        self.display = display
        self.pid = self.process.pid if display else None
        self.display_pid = None
        self.code = None

    def output(self):
        with open(self.out, errors="replace") as out:
            return out.read()

    def wait_for_program(self):
        def printed():
            text = self.output()
            display = re.search(r"^Display: (:\d+)$", text, re.M)
            pid = re.search(r"^Lapwright process id: (\d+)$", text, re.M)
            other = re.search(r"^Trackboard process id: (\d+)$", text, re.M)
            if self.process.poll() is not None:
                return "ended"
            if self.what and not other:
                return None
            return display and pid and (display.group(1), int(pid.group(1)), other and int(other.group(1)))
        found = wait_for(printed, 240 if self.what else 120)
        if found and found != "ended":
            self.display, self.pid, self.display_pid = found
        return bool(self.pid)

    def x(self, *command):
        """An X client command on this display; its output."""
        done = subprocess.run(list(command), env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                              text=True, timeout=30)
        return done.stdout.strip() if done.returncode == 0 else ""

    def window(self, name):
        return wait_for(lambda: self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name).split("\n")[0],
                        60)

    def key(self, window, key):
        """A key to the window, once it has the focus."""
        self.x("xdotool", "windowactivate", "--sync", window)
        self.x("xdotool", "windowfocus", "--sync", window)
        self.x("xdotool", "key", key)

    def screenshot(self, name):
        path = os.path.join(artefacts, "%s-%s.png" % (scenario, name))
        self.x("import", "-window", "root", path)
        return os.path.exists(path)

    def close(self, window):
        """Closes the window as a window manager does (WM_DELETE_WINDOW); the exit code, and what
        went wrong when it is not 0."""
        done = subprocess.run(["/usr/bin/python3", os.path.join(data, "close_window.py"), window],
                              env=dict(os.environ, DISPLAY=self.display), capture_output=True, text=True)
        if done.returncode != 0:
            say("close of window " + window, (done.stderr.strip() or done.stdout.strip() or "no output")[-2000:])
        return done.returncode

    def wait_end(self, seconds):
        try:
            self.code = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None
        return self.code

    def kill_program(self):
        os.kill(self.pid, signal.SIGKILL)

    def server_gone(self):
        number = self.display[1:]
        return not os.path.exists("/tmp/.X%s-lock" % number) and not os.path.exists("/tmp/.X11-unix/X%s" % number)

    def sanitizer(self):
        return "report" if SANITIZER.search(self.output()) else "none"

    def stop_all(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(15)
            except (OSError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except OSError:
                    pass
                self.process.wait()


# ---------------------------------------------------------------------------------------------
# The accessibility tree


def application(pid):
    """The program's accessible application, found by its process id."""
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            # An application that has ended may still be listed for a while; it answers nothing.
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
    return wait_for(find, 60)


def nodes(node, role=None, name=None):
    """Every node below node (tables' cells left out) of the role and name asked."""
    found = []
    stack = [node]
    while stack:
        here = stack.pop()
        try:
            here_role = here.getRoleName()
            if (role is None or here_role == role) and (name is None or here.name == name):
                found.append(here)
            if here_role == "table":
                continue
            stack.extend(reversed([here.getChildAtIndex(i) for i in range(here.childCount)]))
        except Exception:
            continue
    return [n for n in found if n is not None]


def one(node, role, name, seconds=60):
    return wait_for(lambda: (nodes(node, role, name) or [None])[0], seconds, 0.5)


def do_press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Press", "Toggle", "Click", "SetFocus"):
        if wanted in names:
            return action.doAction(names.index(wanted))
    return action.doAction(0)


def press(find, tries=5):
    """Presses the widget that find() finds, found again right before each try: the window
    rebuilds some of its widgets (and their accessible objects) when a page shows. A press whose
    object has gone is tried again, a few times; whether a press went through."""
    for _ in range(tries):
        node = wait_for(find, 30, 0.5)
        if node is None:
            return False
        try:
            do_press(node)
            return True
        except Exception:
            pump()
            time.sleep(0.5)
    return False


def has_state(node, state):
    return node.getState().contains(state)


def choose_page(app, name):
    """Presses the page tab of the main window and waits until its page shows (the toolkit marks
    no tab as selected; the pages of the other tabs are hidden). The tab is found again for each
    look."""
    def tab():
        return (nodes(app, "page tab", name) or [None])[0]
    if one(app, "page tab", name) is None or not press(tab):
        return None
    return wait_for(lambda: has_state(page_of(tab()), pyatspi.STATE_SHOWING) and tab(), 10, 0.5)


def page_of(tab):
    """The page that a page tab shows: the child of the tab widget's page stack at the tab's index."""
    tabs = tab.parent
    for sibling in (tabs.parent.getChildAtIndex(i) for i in range(tabs.parent.childCount)):
        if sibling is not None and sibling.getRoleName() != "page tab list":
            return sibling.getChildAtIndex(tab.getIndexInParent())
    return None


def headers(table):
    cells = table.queryTable()
    return [cells.getColumnDescription(c) for c in range(cells.nColumns)]


def timer_table(app):
    page = page_of(one(app, "page tab", "Timer"))
    for table in nodes(page, "table"):
        if {"Transponder#1", "Lap", "Surname"} <= set(headers(table)):
            return table
    return None


def read_rows(table, columns):
    """The table's rows as lists of the named columns' texts, as a screen reader reads them."""
    cells = table.queryTable()
    names = headers(table)
    at = [names.index(c) for c in columns]
    out = []
    for r in range(cells.nRows):
        row = []
        for c in at:
            cell = cells.getAccessibleAt(r, c)
            row.append(cell.name if cell is not None else None)
        out.append(row)
    return out


def timer_laps(app):
    """Laps and surname per transponder as the Timer page shows them; the table is found and read
    again when its objects go while it is read (the window rebuilds it)."""
    def read():
        shown = {}
        names = {}
        for transponder, lap, surname in read_rows(timer_table(app), ["Transponder#1", "Lap", "Surname"]):
            shown[int(transponder)] = int(lap)
            names[int(transponder)] = surname
        return shown, names
    return wait_for(read, 30, 0.5) or ({}, {})


def log_shows_start(app):
    for table in nodes(app, "table"):
        if "Event" in headers(table) and "START" in [row[0] for row in read_rows(table, ["Event"])]:
            return True
    return False


def question(app, text):
    """The question box that asks text, once it is shown."""
    def find():
        for box in nodes(app, None, "Question"):
            if box.getRoleName() in ("alert", "dialog", "frame") and nodes(box, "label", text):
                return box
    return wait_for(find, 90, 0.5)


def radio(app, name):
    """The radio button of that name as the tree has it now (None when it has none)."""
    return (nodes(app, "radio button", name) or [None])[0]


def say_decoders(app, choice, word):
    """Whether the "Decoder(s)" box shows the choice (Running or Stopped) checked; the button is
    found again at each look."""
    say("decoders", word if wait_for(lambda: has_state(radio(app, choice), pyatspi.STATE_CHECKED), 30)
        else "not " + word)


def say_run_state(word):
    """The run state, once the race-control page tells it is the word (else what it tells)."""
    say("raceinfo", wait_for(lambda: run_state() == word and word, 30) or run_state())


def stacks(pid, file_name):
    """Every thread's stack of a program that did not end, kept beside the screenshots; the GUI
    thread's frames are printed."""
    if not shutil.which("gdb"):
        return "no gdb"
    found = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                            "-ex", "thread apply all bt"], capture_output=True, text=True, timeout=120)
    path = os.path.join(artefacts, file_name)
    with open(path, "w") as out:
        out.write(found.stdout + found.stderr)
    threads = found.stdout.split("\nThread ")
    gui = [t for t in threads if t.lstrip().startswith("1 ")]
    return path + "\n" + ("Thread " + gui[0] if gui else found.stdout[-4000:])


def close_and_end(desk, window):
    """Closes the window as a window manager does; the exit code, and the X server gone. The
    window is found again first: the one found at the start may have been made anew since.
    A program that does not end leaves a screenshot and its threads' stacks."""
    window = desk.window("Timing Application") or window
    say("close", desk.close(window))
    code = desk.wait_end(120)
    say("exit", code)
    if code is None:
        desk.screenshot("not-ended")
        say("stack", stacks(desk.pid, "%s-not-ended.txt" % scenario))
    say("server gone", wait_for(desk.server_gone, 10) is not None)


# ---------------------------------------------------------------------------------------------
# Steps of the road


def first_start():
    """The first start in a fresh HOME: the four databases appear, the window closed as a window
    manager closes it ends scripts/run with exit code 0."""
    desk = Desk()
    try:
        say("first program", "printed" if desk.wait_for_program() else "missing")
        if not desk.pid:
            say("first output", json.dumps(desk.output()))
            return False
        window = desk.window("Timing Application")
        app = application(desk.pid)
        frame = app and one(app, "frame", "Timing Application")
        say("first window", "shown" if window and frame else "missing")
        databases = [os.path.join(user, *p) for p in (("competitors", "Participants"), ("rental", "Rental"),
                                                      ("events", "Event"), ("championships", "Championship"))]
        say("first databases", len([p for p in databases if wait_for(lambda: os.path.exists(p), 30)]))
        desk.screenshot("first-start")
        if window:
            # The close of a starting program is refused until it is done: asked again until it ends.
            wait_for(lambda: desk.close(window) == 0 and desk.wait_end(3) is not None, 60)
        say("first exit", desk.wait_end(30))
        say("first server gone", wait_for(desk.server_gone, 10) is not None)
        say("first sanitizer", desk.sanitizer())
        return desk.code == 0
    finally:
        desk.stop_all()


def start_program():
    """A start of scripts/run and the program's window; the application and window are None when
    they do not come. The caller stops the start in any case."""
    desk = Desk()
    if not desk.wait_for_program():
        say("program", "missing")
        return desk, None, None
    window = desk.window("Timing Application")
    app = application(desk.pid)
    frame = app and one(app, "frame", "Timing Application")
    if not window or not frame:
        say("window", "missing %s %s %s" % (bool(window), bool(app), bool(frame)))
        return desk, None, None
    return desk, app, window


def start_run(desk, app, window):
    """The Timer page chosen, F1: the START row in the log and the decoders running."""
    say("timer page", "chosen" if choose_page(app, "Timer") else "missing")
    desk.key(window, "F1")
    say("start row", "shown" if wait_for(lambda: log_shows_start(app), 30, 0.5) else "missing")
    say_decoders(app, "Running", "running")
    say_run_state("running")
    # Starting the decoders shows their list on the Setup page: back to the Timer page.
    say("timer page again", "chosen" if choose_page(app, "Timer") else "missing")


def laps_on_screen(app, label):
    """The Timer page read against the log: laps per competitor within one lap of the count."""
    before = laps_from_log(log_rows())
    shown, names = timer_laps(app)
    after = laps_from_log(log_rows())
    wrong = within_one_lap(shown, before, after)
    say(label + " rows", len(shown))
    say(label + " laps", "equal" if not wrong else "differ " + " ".join(wrong))
    return shown, names


def laps_in_browser(desk, label, command=None):
    """The scoreboard in a headless chromium read against the log."""
    shot = os.path.join(artefacts, "%s-%s.png" % (scenario, label))
    before = laps_from_log(log_rows())
    arguments = ["node", os.path.join(data, "acceptance_browser.js"), "8080", shot, str(KARTS)]
    if command:
        arguments.append(command)
    done = subprocess.run(arguments, capture_output=True, text=True, timeout=120)
    after = laps_from_log(log_rows())
    lines = done.stdout.split("\n")
    shown = [json.loads(l[6:]) for l in lines if l.startswith("shown ")]
    if not shown:
        say(label + " page", "missing " + json.dumps(done.stdout + done.stderr))
        return None
    page = shown[0]
    say(label + " page", page["state"])
    by_number = {number: transponder for transponder, (number, _, _) in SEEDED.items()}
    laps = {by_number.get(row["number"], -1): int(row["laps"] or -1) for row in page["rows"]}
    wrong = within_one_lap(laps, before, after)
    say(label + " page laps", "equal" if not wrong else "differ " + " ".join(wrong))
    say(label + " page names", "text" if any('O"Brien <b>' in row["name"] for row in page["rows"]) and
        page["bold"] == 0 else json.dumps(page))
    say(label + " page screenshot", os.path.exists(shot))
    for l in lines:
        if l.startswith("answer ") or l.startswith("error "):
            say(label + " " + l.split(" ", 1)[0], l.split(" ", 1)[1])
    return page


def board_flag():
    """The start/finish flag the marshals' LED map polls (web/ledflags.script?data=1), as a code."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:8080/web/ledflags.script?data=1&points=1", timeout=10) as r:
            return int(r.read().decode().strip().split("|")[1])
    except (OSError, ValueError, IndexError):
        return None


def heartbeat_flag(seconds=15):
    """The flag of the next RMonitor heartbeat ($F) on port 50000, as a scoreboard reads it."""
    end = time.time() + seconds
    try:
        with socket.create_connection(("127.0.0.1", 50000), timeout=seconds) as feed:
            text = b""
            while time.time() < end:
                feed.settimeout(max(0.1, end - time.time()))
                chunk = feed.recv(4096)
                if not chunk:
                    break
                text += chunk
                for line in text.split(b"\r\n")[:-1]:
                    if line.startswith(b"$F,"):
                        return line.decode().split(",")[-1].strip('"').strip()
    except OSError:
        pass
    return None


def log_has(event_type, number):
    """Whether the log holds an event of that type for that competitor number."""
    for _, text in log_rows():
        event = base64.b64decode(text, validate=True)
        if int.from_bytes(event[0:2], "big") != event_type:
            continue
        length = int.from_bytes(event[35:37], "big")
        if event[37:37 + length].decode(errors="replace") == number:
            return True
    return False


def competitor_flag_under_yellow(desk, app, window):
    """The track's yellow out, then a blue flag to #22 from "Race events" (its number typed into
    the focused field): the yellow stays on the Timer page, the boards and the RMonitor heartbeat."""
    def button(name):
        return lambda: (nodes(app, None, name) or [None])[0]
    press(button("Yellow flag"))
    yellow = lambda: wait_for(lambda: has_state(button("Yellow flag")(), pyatspi.STATE_CHECKED), 10)
    say("yellow flag", "out" if yellow() else "not out")
    say("boards flag", "yellow" if wait_for(lambda: board_flag() == 106, 15) else board_flag())
    say("heartbeat flag", wait_for(lambda: heartbeat_flag() == "Yellow" and "Yellow", 30) or heartbeat_flag())
    field = wait_for(button("Competitor number"), 30)
    if field is not None:
        desk.x("xdotool", "windowactivate", "--sync", window)
        field.queryComponent().grabFocus()
        desk.x("xdotool", "type", "--delay", "100", "22")
    say("competitor number", wait_for(lambda: button("Competitor number")().queryText().getText(0, -1) == "22"
                                      and "22", 10) or "not typed")
    press(button("Blue flag"))
    say("blue flag", "logged" if wait_for(lambda: log_has(101, "22"), 15) else "missing")
    say("timer yellow", "kept" if yellow() else "lifted")
    say("boards flag still", "yellow" if board_flag() == 106 else board_flag())
    say("heartbeat flag still", heartbeat_flag())


def wait_for_laps(laps, karts, seconds):
    """Until karts competitors have done laps laps each by the log."""
    return wait_for(lambda: len([n for n in laps_from_log(log_rows()).values() if n >= laps]) >= karts, seconds, 1)


def end_and_close(desk, app, window):
    """Escape on the Timer page ends the run (a running run asks nothing): one results row, no
    recovery file. Decoders stopped on the Setup page, the window closed: exit code 0, no X
    server left."""
    choose_page(app, "Timer")
    desk.key(window, "Escape")
    say_run_state("stopped")
    say("results", wait_for(lambda: results_count() >= 1 and results_count(), 30) or 0)
    say("recovery file gone", wait_for(lambda: not os.path.exists(recovery), 30) is not None)
    say("setup page", "chosen" if choose_page(app, "Setup") else "missing")
    press(lambda: radio(app, "Stopped"))
    say_decoders(app, "Stopped", "stopped")
    desk.screenshot("end")
    close_and_end(desk, window)
    say("results after", results_count())
    say("integrity", integrity())


def race():
    seed_competitors()
    desk, app, window = start_program()
    try:
        if not app:
            return False
        start_run(desk, app, window)
        # Half a minute of racing: three laps of most karts at 5 s laps.
        say("laps", "driven" if wait_for_laps(3, KARTS - 2, 120) else "missing")
        desk.screenshot("timer")
        shown, names = laps_on_screen(app, "timer")
        say("timer names", "text" if 'O"Brien <b>' in names.values() else json.dumps(names))
        desk.screenshot("timer-again")
        competitor_flag_under_yellow(desk, app, window)
        desk.screenshot("timer-yellow")
        refused_at = int(time.time() * 1000)
        laps_in_browser(desk, "monitor", "11")
        say("raceinfo after refusal", run_state())
        say("passings after refusal", "logged" if wait_for(
            lambda: any(e["time"] > refused_at for e in passings(log_rows())), 60) else "missing")
        end_and_close(desk, app, window)
    finally:
        say("sanitizer", desk.sanitizer())
        desk.stop_all()


def killed_run():
    """Competitors, a run with passings, SIGKILL at a random moment; the rows from before the kill
    as the killed program left them, kept for the restart."""
    seed_competitors()
    desk, app, window = start_program()
    try:
        if not app:
            return False
        start_run(desk, app, window)
        say("passings", "seen" if wait_for(lambda: len(passings(log_rows())) >= KARTS + 4, 90) else "missing")
        time.sleep(random.uniform(0, 3))
        desk.kill_program()
        say("killed exit", desk.wait_end(30))
        say("killed server gone", wait_for(desk.server_gone, 10) is not None)
        say("killed sanitizer", desk.sanitizer())
    finally:
        desk.stop_all()
    say("recovery file", os.path.exists(recovery))
    say("killed integrity", integrity())
    with open(os.path.join(root, "killed.json"), "w") as rows:
        json.dump(log_rows(), rows)
    return True


def killed_rows():
    with open(os.path.join(root, "killed.json")) as rows:
        return [tuple(row) for row in json.load(rows)]


def recover():
    before = killed_rows()
    restarted = int(time.time() * 1000)
    desk, app, window = start_program()
    try:
        if not app:
            return False
        box = question(app, "Recover crashed race?")
        say("question", "shown" if box else "missing")
        desk.screenshot("question")
        if box:
            desk.key(desk.window("Question"), "Return")
        say_decoders(app, "Running", "running")
        say_run_state("running")
        say("integrity", integrity())
        say("rows kept", log_rows()[:len(before)] == before)
        say("new passings", "logged" if wait_for(
            lambda: len([e for e in passings(log_rows()) if e["time"] > restarted]) >= KARTS, 90) else "missing")
        say("old passings before restart", all(e["time"] < restarted for e in passings(before)))
        say("timer page", "chosen" if choose_page(app, "Timer") else "missing")
        desk.screenshot("timer")
        laps_on_screen(app, "timer")
        laps_in_browser(desk, "monitor")
        end_and_close(desk, app, window)
    finally:
        say("sanitizer", desk.sanitizer())
        desk.stop_all()


def decline():
    before = killed_rows()
    desk, app, window = start_program()
    try:
        if not app:
            return False
        box = question(app, "Recover crashed race?")
        say("question", "shown" if box else "missing")
        if box:
            desk.key(desk.window("Question"), "Escape")
        say("recovery file gone", wait_for(lambda: not os.path.exists(recovery), 30) is not None)
        say_run_state("stopped")
        say("timer page", "chosen" if choose_page(app, "Timer") else "missing")
        desk.screenshot("declined")
        say("timer rows", wait_for(lambda: len(timer_laps(app)[0]) == 0 and "none", 10) or len(timer_laps(app)[0]))
        say("results", results_count())
        say("rows kept", log_rows()[:len(before)] == before)
        close_and_end(desk, window)
    finally:
        say("sanitizer", desk.sanitizer())
        desk.stop_all()


def click(desk, node):
    """A mouse click at the middle of the widget, as the operator clicks: a press through the
    widget's action would wait for the modal dialog it opens."""
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    desk.x("xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2), "click", "1")


def decoder_rows(app):
    lists = [n for n in nodes(app, "list") if any(item.name.startswith("SF: ") for item in nodes(n, "list item"))]
    return [item.name for item in nodes(lists[0], "list item")] if lists else []


NEW_SIMULATOR = "SF: Simulator, Best laptime=30 sec, Timelines=3, Transponders=10"


def shown_type(dialog):
    """The decoder type the dialog's type box shows."""
    boxes = nodes(dialog, "combo box")
    return boxes[0].name if boxes else None


def add_decoder():
    """On the Setup page "Add new decoder ...", the type chosen with the keyboard as the operator
    does (each type's dialog kept as a screenshot), "Simulator" and OK: the new simulator listed
    after the prepared one; the window closed."""
    desk, app, window = start_program()
    try:
        if not app:
            return False
        say("setup page", "chosen" if choose_page(app, "Setup") else "missing")
        say("decoders before", len(wait_for(lambda: decoder_rows(app), 30) or []))
        add = one(app, "push button", "Add new decoder ...")
        if add is None:
            say("add button", "missing")
            return False
        click(desk, add)
        dialog_window = desk.window("Decoder Settings Editor")
        dialog = one(app, "dialog", "Decoder Settings Editor")
        say("dialog", "shown" if dialog_window and dialog else "missing")
        if not dialog_window or not dialog:
            return False
        for key, wanted, name in (("s", "Simulator", "simulator"), ("m", "MyLaps P3 (network)", "p3-network"),
                                  ("u", "UHF-CRC16 RFID (network)", None),
                                  ("u", "UHF-CRC16 RFID (serial)", "uhf-crc16-serial"),
                                  ("s", "Simulator", None)):
            # Apart by more than the keyboard search's interval, so each key starts a new search.
            time.sleep(1)
            desk.key(dialog_window, key)
            say("type", wait_for(lambda: shown_type(dialog) == wanted and wanted, 10) or shown_type(dialog))
            if name:
                pump()
                time.sleep(0.5)
                path = os.path.join(artefacts, "%s-dialog-%s.png" % (scenario, name))
                desk.x("import", "-window", dialog_window, path)
                say("dialog screenshot", os.path.exists(path))
        desk.key(dialog_window, "Return")
        rows = wait_for(lambda: len(decoder_rows(app)) == 2 and decoder_rows(app), 30) or decoder_rows(app)
        say("decoders after", len(rows))
        say("new decoder", "listed" if rows and rows[-1] == NEW_SIMULATOR else json.dumps(rows))
        desk.screenshot("decoders")
        close_and_end(desk, window)
    finally:
        say("sanitizer", desk.sanitizer())
        desk.stop_all()


def cli_events():
    """The events of the log as the sqlite3 command-line tool reads them."""
    done = subprocess.run(["sqlite3", "-readonly", event_db, "SELECT event FROM log ORDER BY rowid"],
                          capture_output=True, text=True)
    return [decode(line) for line in done.stdout.split("\n") if line.strip()] if done.returncode == 0 else []


def decoder_restart():
    """After a restart both decoders are listed; a run started with F1 logs passings of the new
    simulator (the prepared one has one timeline, the new one three)."""
    desk, app, window = start_program()
    try:
        if not app:
            return False
        say("setup page", "chosen" if choose_page(app, "Setup") else "missing")
        rows = wait_for(lambda: len(decoder_rows(app)) == 2 and decoder_rows(app), 30) or decoder_rows(app)
        say("decoders kept", len(rows))
        say("new decoder", "listed" if rows and rows[-1] == NEW_SIMULATOR else json.dumps(rows))
        start_run(desk, app, window)
        say("new simulator passings", "logged" if wait_for(
            lambda: any(e["type"] == 11 and e["decoder"] == 1 and e["timeline"] > 0 for e in cli_events()), 120, 1)
            else "missing")
        end_and_close(desk, app, window)
    finally:
        say("sanitizer", desk.sanitizer())
        desk.stop_all()


def add_lap_correction():
    """"Add new event ..." below the Timer page's log during the run: #22 typed into the search
    field, one lap, "Add": the log holds the added lap of #22 and the Timer page shows #22 one
    lap more than its passings in the log."""
    seed_competitors()
    desk, app, window = start_program()
    try:
        if not app:
            return False
        start_run(desk, app, window)
        say("laps", "driven" if wait_for_laps(2, KARTS - 2, 120) else "missing")
        add = one(app, "push button", "Add new event ...")
        if add is None:
            say("add event button", "missing")
            return False
        click(desk, add)
        dialog_window = desk.window("Add event")
        dialog = one(app, "dialog", "Add event")
        say("add event dialog", "shown" if dialog_window and dialog else "missing")
        if not dialog_window or not dialog:
            return False
        fields = [n for n in nodes(dialog, "text") if n.description == "Enter comma-separated list of competitors"]
        if fields:
            desk.x("xdotool", "windowactivate", "--sync", dialog_window)
            fields[0].queryComponent().grabFocus()
            desk.x("xdotool", "type", "--delay", "100", "22")
        say("search", wait_for(lambda: fields and fields[0].queryText().getText(0, -1) == "22" and "22", 10)
            or "not typed")
        pump()
        time.sleep(0.5)
        desk.x("import", "-window", dialog_window, os.path.join(artefacts, "%s-add-event.png" % scenario))
        button = one(dialog, "push button", "Add", 10)
        if button is None:
            say("add button", "missing")
            return False
        click(desk, button)
        say("added lap", "logged" if wait_for(lambda: log_has(201, "22"), 15) else "missing")
        transponder = [t for t, (number, _, _) in SEEDED.items() if number == "22"][0]

        def one_more():
            before = laps_from_log(log_rows()).get(transponder, -1)
            shown = timer_laps(app)[0].get(transponder)
            after = laps_from_log(log_rows()).get(transponder, -1)
            return shown is not None and before + 1 <= shown <= after + 1 and "one more"
        say("timer lap", wait_for(one_more, 30, 1) or "not added")
        desk.screenshot("corrected")
        end_and_close(desk, app, window)
    finally:
        say("sanitizer", desk.sanitizer())
        desk.stop_all()


def dialog_of(node):
    """The dialog that holds the node, or None."""
    while node is not None and node.getRoleName() != "dialog":
        node = node.parent
    return node


def lap_log():
    """"Lap log ..." on the Timer page during the run: the lap chart on its "Passings" tab grows by
    whole columns (headed by lap numbers) within a few seconds; "Close" ends the dialog, and a
    second press of the button opens it again."""
    seed_competitors()
    desk, app, window = start_program()
    try:
        if not app:
            return False
        start_run(desk, app, window)
        say("laps", "driven" if wait_for_laps(2, KARTS - 2, 120) else "missing")
        for attempt in ("first", "second"):
            button = one(app, "push button", "Lap log ...")
            if button is None:
                say("lap log button", "missing")
                return False
            click(desk, button)
            tab = one(app, "page tab", "Passings", 30)
            say("lap log %s" % attempt, "shown" if tab else "missing")
            if tab is None:
                return False
            if attempt == "first":
                press(lambda: (nodes(app, "page tab", "Passings") or [None])[0])

                def chart():
                    tabs = nodes(app, "page tab", "Passings")
                    page = tabs and page_of(tabs[0])
                    tables = page and nodes(page, "table")
                    return tables[0] if tables else None

                def columns():
                    table = chart()
                    return len(headers(table)) if table is not None else 0
                first = wait_for(lambda: columns() or None, 30, 0.5) or 0
                grown = wait_for(lambda: columns() > first and columns(), 40, 1)
                say("chart columns", "grown" if grown else "still %d" % first)
                shown = headers(chart()) if chart() is not None else []
                say("chart headers", "laps" if shown and shown == [str(i) for i in range(len(shown))]
                    else json.dumps(shown))
                desk.screenshot("lap-chart")
            dialog = dialog_of(nodes(app, "page tab", "Passings")[0]) if nodes(app, "page tab", "Passings") else None
            close = dialog and one(dialog, "push button", "Close", 10)
            if not close:
                say("close button", "missing")
                return False
            click(desk, close)
            say("lap log %s closed" % attempt,
                "yes" if wait_for(lambda: not nodes(app, "page tab", "Passings") and "yes", 30, 0.5) else "no")
        end_and_close(desk, app, window)
    finally:
        say("sanitizer", desk.sanitizer())
        desk.stop_all()


ROADS = {"race": ["first", "race"], "recover": ["first", "kill", "recover"], "decline": ["first", "kill", "decline"],
         "decoder": ["first", "add", "restart"], "correct": ["first", "correct"],
         "laplog": ["first", "laplog"]}
STEPS = {"first": first_start, "race": race, "kill": killed_run, "recover": recover, "decline": decline,
         "add": add_decoder, "restart": decoder_restart,
         "correct": add_lap_correction, "laplog": lap_log}


def run_road(roads, steps, program, seconds=400):
    """The step named after the colon in its own process, or each step of the scenario's road, each
    on a session bus of its own."""
    if step:
        sys.exit(0 if steps[step]() is not False else 1)
    os.makedirs(artefacts, exist_ok=True)
    for name in roads[scenario]:
        runtime = os.path.join(root, "runtime-" + name)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        done = subprocess.run(["dbus-run-session", "--", sys.executable, program, scenario + ":" + name,
                               root, source, build, artefacts], env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                              timeout=seconds)
        if done.returncode != 0:
            say("step failed", name)
            break
    else:
        say("done", scenario)


if __name__ == "__main__":
    run_road(ROADS, STEPS, os.path.abspath(__file__))
