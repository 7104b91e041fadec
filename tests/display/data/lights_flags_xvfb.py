#!/usr/bin/python3
# The start lights and the flags of the real pair on an X server of its own: Trackboard starts
# with "autoStart", the address 127.0.0.1 (control by the loopback rule), "Start lights" in panel1
# and "Flags" in panel2; Lapwright with a simulator and its web server on. F5 on Lapwright's Timer
# page switches to Autostart: screenshots of "Monitor View" at each step show one to four red
# lamps (the colours sampled at the lamp centres), and the display's start command makes
# Lapwright's run running (its raceinfo and the START row of its event log, read with Python's
# sqlite3). Then, sent as a display on this computer sends them: a run length (a run of none
# leaves 0 to go, and the display's own chequered flag would hide the others), a yellow flag,
# which shows the yellow picture, and the black flag button with no kart chosen, whose flag
# blinks. Screenshots are kept. Prints one finding per line ("name value"); every wait polls its
# condition with a generous bound.
#
# Usage: lights_flags_xvfb.py TESTFOLDER SOURCEFOLDER BUILDFOLDER ARTEFACTFOLDER
import base64
import os
import sqlite3
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
from PyQt5.QtGui import QColor, QGuiApplication

import pair_kit
from pair_kit import control, lamps, near, run_state, say, wait_for, websocket

root, source, build, artefacts = sys.argv[1:5]
tests = os.path.join(source, "tests")
home = os.path.join(root, "home")
event_db = os.path.join(home, "lapwright", "events", "Event")
app = QGuiApplication(sys.argv[:1])


def log_types():
    """The types of the events of Lapwright's event log, in their order."""
    if not os.path.exists(event_db):
        return []
    db = sqlite3.connect("file:%s?mode=ro" % event_db, uri=True, timeout=10)
    try:
        rows = db.execute("SELECT event FROM log ORDER BY rowid").fetchall()
    finally:
        db.close()
    return [int.from_bytes(base64.b64decode(text)[0:2], "big") for (text,) in rows]


pair_kit.make_folders(root)
pair_kit.write_settings(os.path.join(home, "lapwright", "settings", "monitor.bin"),
                        [("autoStart", "TRUE"), ("address", "127.0.0.1"), ("panel1", 3), ("panel2", 7), ("panel3", 0),
                         ("panel4", 0), ("panel5", 0)])
pair_kit.first_start_settings(source, build, root)
desk = pair_kit.Desk(root, tests, "1920x1200x24")


def screenshot(window, name):
    return desk.screenshot(window, os.path.join(artefacts, name + ".png"))


def flag_area(image):
    """The share of yellow, white and black pixels right of the gantry, where the flags panel is."""
    boxes = pair_kit.housings(image)
    left = max([b[2] for b in boxes] + [image.width() // 2]) + 20
    counts = {"yellow": 0, "white": 0, "black": 0}
    total = 0
    for y in range(0, image.height() - 40, 4):
        for px in range(left, image.width(), 4):
            c = QColor(image.pixel(px, y))
            total += 1
            if near(c, 0xf5, 0xd0, 0x00, 40):
                counts["yellow"] += 1
            elif min(c.red(), c.green(), c.blue()) > 235:
                counts["white"] += 1
            elif max(c.red(), c.green(), c.blue()) < 30:
                counts["black"] += 1
    return {k: v / float(max(total, 1)) for k, v in counts.items()}


try:
    lapwright, timing, trackboard, window = pair_kit.start_pair(desk, build)
    # The lamps of a stopped run before anything is set: all dark.
    dark = wait_for(lambda: lamps(screenshot(window, "lights-0")) == "off off off off / off off", 60, 0.5)
    say("lamps before", "dark" if dark else lamps(screenshot(window, "lights-0")))
    say("display linked", bool(wait_for(lambda: pair_kit.link_port(trackboard.pid, 8080), 60, 0.5)))

    say("laps run", pair_kit.choose_run_type("Heat"))
    pair_kit.autostart(desk, timing)
    steps = {}
    began = time.time()
    while time.time() - began < 30 and len(steps) < 4:
        image = screenshot(window, "lights-now")
        shown = lamps(image)
        lit = shown.split(" / ")[0].split().count("red")
        if shown.split(" / ")[1] == "off off" and 1 <= lit <= 4 and lit not in steps:
            steps[lit] = shown
            os.replace(os.path.join(artefacts, "lights-now.png"), os.path.join(artefacts, "lights-%d.png" % lit))
        if run_state() == "running":
            break
        time.sleep(0.15)
    for lit in range(1, 5):
        say("step %d" % lit, steps.get(lit, "missing"))
    say("run state", wait_for(lambda: run_state() == "running" and "running", 30, 0.3) or run_state())
    # A run of no length has nothing left: the display's own chequered flag would hide every
    # other flag. Ten to go.
    say("length", websocket({"cmd": "guiCommand", "value": 32, "number": "10", "info": 0}))
    say("remaining", wait_for(lambda: control(cmd="raceinfo").split("|")[1] not in ("", "0", "00:00")
                              and control(cmd="raceinfo").split("|")[1], 30, 0.5))
    say("start logged", wait_for(lambda: 400 in log_types(), 30, 0.5) is not None)
    screenshot(window, "lights-started")

    # The flags as a display on this computer sends them (control by the loopback rule): a
    # yellow flag at the start/finish line, then the black flag button with no kart chosen.
    say("yellow", websocket({"cmd": "event", "value": 106, "number": 0}))
    yellow = wait_for(lambda: flag_area(screenshot(window, "flags-yellow"))["yellow"] > 0.2, 30, 0.5)
    say("yellow shown", bool(yellow))
    say("black", websocket({"cmd": "guiCommand", "value": 23, "number": "", "info": 0}))
    halves = set()
    began = time.time()
    while time.time() - began < 8 and len(halves) < 2:
        area = flag_area(screenshot(window, "flags-black-now"))
        if area["yellow"] < 0.01 and area["white"] > 0.2:
            halves.add("lit")
            os.replace(os.path.join(artefacts, "flags-black-now.png"), os.path.join(artefacts, "flags-black-lit.png"))
        elif area["yellow"] < 0.01 and area["white"] < 0.01 and area["black"] > 0.8:
            halves.add("dark")
            os.replace(os.path.join(artefacts, "flags-black-now.png"), os.path.join(artefacts, "flags-black-dark.png"))
        time.sleep(0.1)
    say("black blinks", " ".join(sorted(halves)))
    say("trackboard still running", trackboard.poll() is None)
    say("lapwright still running", lapwright.poll() is None)
finally:
    desk.stop_all()
say("sanitizer", "report" if pair_kit.SANITIZER.search(pair_kit.logs(root)) else "none")
say("done", "lights and flags")
