#!/usr/bin/python3
# The automated panel of the real pair on an X server of its own: Trackboard starts with
# "autoStart", the address 127.0.0.1 (control by the loopback rule) and "Automated panels" alone in
# panel1; Lapwright with a simulator and its web server on. Between runs the banner scrolls (two
# screenshots 300 ms apart differ). F5 on Lapwright's Timer page switches to Autostart: the panel
# shows the start lights (red lamps sampled at the lamp centres) until the display's own start
# command starts the run and the lights go out; then the remaining laps (a run length sent as a
# display on this computer sends it, read by Tesseract), and, once nothing is left to go, the
# chequered flag (black and white squares). Screenshots are kept. Prints one finding per line
# ("name value"); every wait polls its condition with a generous bound.
#
# Usage: auto_view_xvfb.py TESTFOLDER SOURCEFOLDER BUILDFOLDER ARTEFACTFOLDER
import os
import subprocess
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
from PyQt5.QtGui import QColor, QGuiApplication

import pair_kit
from pair_kit import control, lamps, run_state, say, wait_for, websocket

root, source, build, artefacts = sys.argv[1:5]
tests = os.path.join(source, "tests")
home = os.path.join(root, "home")
app = QGuiApplication(sys.argv[:1])

pair_kit.make_folders(root)
pair_kit.write_settings(os.path.join(home, "lapwright", "settings", "monitor.bin"),
                        [("autoStart", "TRUE"), ("address", "127.0.0.1"), ("displayClientStatus", "FALSE"),
                         ("panel1", 11), ("panel2", 0), ("panel3", 0), ("panel4", 0), ("panel5", 0)])
pair_kit.first_start_settings(source, build, root)
desk = pair_kit.Desk(root, tests, "1920x1200x24")


def screenshot(window, name):
    return desk.screenshot(window, os.path.join(artefacts, name + ".png"))


def shares(image):
    """The shares of near-white and near-black pixels of the picture."""
    white = black = total = 0
    for y in range(0, image.height(), 3):
        for px in range(0, image.width(), 3):
            c = QColor(image.pixel(px, y))
            total += 1
            if min(c.red(), c.green(), c.blue()) > 220:
                white += 1
            elif max(c.red(), c.green(), c.blue()) < 35:
                black += 1
    return white / float(max(total, 1)), black / float(max(total, 1))


def chequered(image):
    """Whether the picture holds a chequered flag: large shares of white and of black, and along
    a middle row many changes between them."""
    white, black = shares(image)
    if white < 0.2 or black < 0.2:
        return False
    changes, last = 0, None
    y = image.height() // 2
    for px in range(0, image.width(), 2):
        c = QColor(image.pixel(px, y))
        now = "w" if min(c.red(), c.green(), c.blue()) > 220 else "b" if max(c.red(), c.green(), c.blue()) < 35 \
            else last
        if last and now != last:
            changes += 1
        last = now
    return changes >= 4


def differs(first, second):
    """How many sampled pixels differ between two screenshots of the same size."""
    if first.isNull() or second.isNull() or first.size() != second.size():
        return 0
    return sum(1 for y in range(0, first.height(), 2) for px in range(0, first.width(), 2)
               if first.pixel(px, y) != second.pixel(px, y))


def read_text(image, name, whitelist="0123456789"):
    """Tesseract's reading of the screenshot above the footer line: light text on black made
    black on white and brought to some 150 pixels high."""
    raw = os.path.join(root, name + "-raw.png")
    clean = os.path.join(root, name + "-clean.png")
    image.copy(0, 0, image.width(), image.height() - 26).save(raw)
    subprocess.run(["convert", raw, "-colorspace", "Gray", "-negate", "-trim", "+repage", "-resize", "x150",
                    "-threshold", "50%", "-bordercolor", "white", "-border", "30", clean], capture_output=True)
    # One word: a line of a single large digit reads as nothing in line mode.
    done = subprocess.run(["tesseract", clean, "stdout", "--psm", "8", "-c", "tessedit_char_whitelist=" + whitelist],
                          capture_output=True, text=True)
    return done.stdout.strip().replace(" ", "")


def remaining():
    """The laps or time to go as Lapwright's race-control page has them."""
    fields = control(cmd="raceinfo").split("|")
    return fields[1].strip() if len(fields) > 1 else ""


try:
    lapwright, timing, trackboard, window = pair_kit.start_pair(desk, build)

    # Between runs: the banner's pictures move 2 units every 30 ms, so two screenshots 300 ms
    # apart differ (the empty page of the first seconds does not move).
    def banner_moves():
        first = screenshot(window, "banner-1")
        time.sleep(0.3)
        second = screenshot(window, "banner-2")
        return differs(first, second) > 50 and lamps(second).replace("/", "").split() == []
    say("banner moves", bool(wait_for(banner_moves, 60, 0.5)))

    say("laps run", pair_kit.choose_run_type("Heat"))
    pair_kit.autostart(desk, timing)
    # The lights page: red lamps coming on one by one in the top row, the bottom row dark.
    reds = set()
    began = time.time()
    while time.time() - began < 30:
        image = screenshot(window, "lights-now")
        shown = lamps(image)
        parts = shown.split(" / ")
        lit = parts[0].split().count("red")
        if len(parts) == 2 and parts[1] == "off off" and len(parts[0].split()) == 4 and 1 <= lit <= 4 \
                and lit not in reds:
            reds.add(lit)
            os.replace(os.path.join(artefacts, "lights-now.png"), os.path.join(artefacts, "lights-%d.png" % lit))
        if run_state() == "running":
            break
        time.sleep(0.15)
    say("lights page red lamps", " ".join(str(n) for n in sorted(reds)) or "none")
    say("run state", wait_for(lambda: run_state() == "running" and "running", 30, 0.3) or run_state())
    # Ten to go, as a display on this computer sets the run's length.
    say("length", websocket({"cmd": "guiCommand", "value": 32, "number": "10", "info": 0}))
    say("remaining", wait_for(lambda: remaining() not in ("", "0", "00:00") and remaining(), 30, 0.5))

    # Once the lights are out the remaining page follows their wait: the laps to go, large.
    found = {}
    def remaining_page():
        image = screenshot(window, "remaining-now")
        if lamps(image).replace("/", "").split():
            return False
        found["read"] = read_text(image, "remaining")
        found["expected"] = remaining()
        return found["read"] != "" and found["read"] == found["expected"]
    say("remaining page", bool(wait_for(remaining_page, 60, 0.5)))
    say("remaining read", "%s expected %s" % (found.get("read"), found.get("expected")))
    if os.path.exists(os.path.join(artefacts, "remaining-now.png")):
        os.replace(os.path.join(artefacts, "remaining-now.png"), os.path.join(artefacts, "remaining.png"))

    # Nothing left to go: the run is over for the display, which shows the chequered flag.
    say("length zero", websocket({"cmd": "guiCommand", "value": 32, "number": "0", "info": 0}))
    say("remaining zero", bool(wait_for(lambda: remaining() in ("0", "00:00"), 30, 0.5)))
    say("chequered flag", bool(wait_for(lambda: chequered(screenshot(window, "chequered")), 30, 0.3)))
    say("trackboard still running", trackboard.poll() is None)
    say("lapwright still running", lapwright.poll() is None)
finally:
    desk.stop_all()
say("sanitizer", "report" if pair_kit.SANITIZER.search(pair_kit.logs(root)) else "none")
say("done", "automated panels")
