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
import subprocess
import sys
import time
import urllib.parse
import urllib.request

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
from PyQt5.QtGui import QColor, QGuiApplication, QImage

import pair_kit
from pair_kit import say, wait_for

root, source, build, artefacts = sys.argv[1:5]
tests = os.path.join(source, "tests")
home = os.path.join(root, "home")
event_db = os.path.join(home, "lapwright", "events", "Event")
app = QGuiApplication(sys.argv[:1])


def control(**query):
    """Lapwright's race-control page; its answer."""
    url = "http://127.0.0.1:8080/web/controlEvent.script?" + urllib.parse.urlencode(query)
    try:
        with urllib.request.urlopen(url, timeout=10) as answer:
            return answer.read().decode("utf-8", "replace").strip()
    except OSError:
        return ""


def run_state():
    return control(cmd="raceinfo").rsplit("|", 1)[-1].strip()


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
x, launch = desk.x, desk.launch


def near(colour, r, g, b, within=24):
    return abs(colour.red() - r) <= within and abs(colour.green() - g) <= within and abs(colour.blue() - b) <= within


def lamp_colour(colour):
    hue, saturation, value = colour.hsvHue(), colour.hsvSaturation(), colour.value()
    if value < 130 or saturation < 60:
        return "off"
    if hue < 15 or hue >= 340:
        return "red"
    if hue < 42:
        return "orange"
    if hue < 70:
        return "yellow"
    if 90 <= hue < 160:
        return "green"
    return "?"


def screenshot(window, name):
    # Without a window manager Lapwright's window may lie over it, and a covered part reads back
    # black: raise it first.
    x("xdotool", "windowraise", window)
    path = os.path.join(artefacts, name + ".png")
    x("import", "-window", window, path)
    return QImage(path)


def housings(image):
    """The lamp housings of the gantry, found by their body colour, as (left, top, right, bottom)
    boxes, left to right and top to bottom."""
    width, height = image.width(), image.height()
    columns = {}
    step = 2
    for y in range(0, height, step):
        for px in range(0, width, step):
            if near(QColor(image.pixel(px, y)), 45, 45, 50, 6):
                columns.setdefault(px, []).append(y)
    # Runs of neighbouring columns are one housing per vertical run.
    boxes = []
    xs = sorted(columns)
    groups = []
    for px in xs:
        if groups and px - groups[-1][-1] <= step:
            groups[-1].append(px)
        else:
            groups.append([px])
    for group in groups:
        if len(group) < 5:
            continue
        ys = sorted(set(y for px in group for y in columns[px]))
        run = [ys[0]]
        for y in ys[1:]:
            if y - run[-1] <= 3 * step:
                run.append(y)
            else:
                if len(run) > 10:
                    boxes.append((group[0], run[0], group[-1], run[-1]))
                run = [y]
        if len(run) > 10:
            boxes.append((group[0], run[0], group[-1], run[-1]))
    boxes.sort(key=lambda b: (b[1] > height // 3, b[0]))
    return boxes


def lamps(image):
    """Each housing's top lamp colour, sampled at the lamp's centre: the top row, then the bottom
    row, as "red red off off / off off"."""
    boxes = housings(image)
    top = [b for b in boxes if b[1] <= image.height() // 3]
    bottom = [b for b in boxes if b[1] > image.height() // 3]
    def colour(box):
        left, upper, right, lower = box
        # The drawing's housing spans 4 to 92 of 96 and its upper lamp sits at 27.
        cy = upper + (27 - 4) * (lower - upper) / 88.0
        return lamp_colour(QColor(image.pixel((left + right) // 2, int(cy))))
    return " ".join(colour(b) for b in top) + " / " + " ".join(colour(b) for b in bottom)


def flag_area(image):
    """The share of yellow, white and black pixels right of the gantry, where the flags panel is."""
    boxes = housings(image)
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


def timer_tab(window):
    """The root position of the centre of the timing window's "Timer" tab, or None."""
    shot = os.path.join(root, "timing.png")
    x("import", "-window", "root", shot)
    done = subprocess.run(["tesseract", shot, "stdout", "--psm", "11", "tsv"], capture_output=True, text=True)
    for line in done.stdout.split("\n"):
        fields = line.split("\t")
        if len(fields) >= 12 and fields[11].strip().lower() == "timer" and int(fields[7]) < 80:
            return int(fields[6]) + int(fields[8]) // 2, int(fields[7]) + int(fields[9]) // 2
    return None


def websocket(message):
    """One text frame to Lapwright's live page, as a display client on this computer sends it
    (a plain socket: the handshake, one masked frame, a second for the page to run it)."""
    import json
    import socket
    import struct
    data = json.dumps(message).encode()
    try:
        with socket.create_connection(("127.0.0.1", 8080), timeout=10) as link:
            link.sendall(b"GET /web/websocket.script HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUpgrade: websocket\r\n"
                         b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                         b"Sec-WebSocket-Version: 13\r\n\r\n")
            answer = b""
            while b"\r\n\r\n" not in answer:
                part = link.recv(4096)
                if not part:
                    return "closed"
                answer += part
            if b" 101 " not in answer.split(b"\r\n")[0]:
                return "refused"
            mask = os.urandom(4)
            head = struct.pack("!BB", 0x81, 0x80 | len(data)) if len(data) < 126 else \
                struct.pack("!BBH", 0x81, 0x80 | 126, len(data))
            link.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))
            # The page runs the frame on its connection's thread: the link stays up a moment.
            time.sleep(1)
        return "sent"
    except OSError as error:
        return "failed %s" % error


try:
    say("x server", "up" if wait_for(lambda: x("xdpyinfo"), 30) else "down")
    lapwright = launch(os.path.join(build, "timing", "Lapwright"), "lapwright.log")
    say("lapwright web server", bool(wait_for(lambda: pair_kit.port_open(8080), 120, 0.5)))
    timing = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Timing Application$").split("\n")[0],
                      90)
    say("timing window", "shown" if timing else "missing")
    trackboard = launch(os.path.join(build, "display", "Trackboard"), "trackboard.log")
    window = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Monitor View$").split("\n")[0], 90)
    say("monitor view shown", bool(window))
    # The lamps of a stopped run before anything is set: all dark.
    dark = wait_for(lambda: lamps(screenshot(window, "lights-0")) == "off off off off / off off", 60, 0.5)
    say("lamps before", "dark" if dark else lamps(screenshot(window, "lights-0")))
    say("display linked", bool(wait_for(lambda: pair_kit.link_port(trackboard.pid, 8080), 60, 0.5)))

    # The Timer page: its tab found by Tesseract on a screenshot of the timing window, clicked.
    x("xdotool", "windowraise", timing)
    tab = timer_tab(timing)
    say("timer tab", "found" if tab else "missing")
    if tab:
        x("xdotool", "mousemove", "--sync", str(tab[0]), str(tab[1]), "click", "1")

    def autostart():
        x("xdotool", "windowfocus", "--sync", timing)
        x("xdotool", "key", "F5")
        return wait_for(lambda: control(cmd="raceinfo").endswith("|autostart"), 2, 0.2)
    say("autostart", wait_for(autostart, 30, 0) is not None)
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
