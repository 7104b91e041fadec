#!/usr/bin/python3
# The timing and the display program on an X server of their own, in different time zones:
# Lapwright under UTC with a simulator, its web server and its RMonitor feed on; Trackboard under
# Europe/Helsinki with "Clock", "Title", "Remaining" and "On track" and the lap counter (line
# format 2) on one end of a socat pair whose other end this script reads. A run is started
# through the race-control page; Tesseract reads the panels off screenshots, the RMonitor feed
# (read with the tests' own parser) gives the time or laps to go, a page of its own the cars on
# track. Prints one finding
# per line ("name value"); every wait polls its condition with a generous bound.
#
# Usage: text_panels_pair.py TESTFOLDER SOURCEFOLDER BUILDFOLDER ARTEFACTFOLDER KEY
import os
import re
import socket
import subprocess
import sys
import threading
import time

import pair_kit
from pair_kit import say, wait_for

root, source, build, artefacts, key = sys.argv[1:6]
tests = os.path.join(source, "tests")
sys.path.insert(0, os.path.join(tests, "timing", "data"))
sys.path.insert(0, os.path.join(tests, "feeds", "rmonitor"))
import program_web  # noqa: E402
import rmonitor  # noqa: E402

home = os.path.join(root, "home")
link_a = os.path.join(root, "counterA")
link_b = os.path.join(root, "counterB")
processes = []


def seconds(text):
    """Seconds of "[h:]mm:ss[.zzz]"; None for anything else."""
    match = re.match(r"^(?:(\d+):)?(\d+):(\d{2})(?:\.\d+)?$", text.strip())
    if not match:
        return None
    hours, minutes, secs = match.groups()
    return int(hours or 0) * 3600 + int(minutes) * 60 + int(secs)


pair_kit.make_folders(root)
pages = os.path.join(home, "lapwright", "documentRoot", "web")
os.makedirs(pages, exist_ok=True)
with open(os.path.join(pages, "cars.script"), "w") as page:
    page.write("$cars = getCarsOnTrack();\n'cars=' $cars\n")
pair_kit.write_settings(os.path.join(home, "lapwright", "settings", "monitor.bin"),
                        [("autoStart", "TRUE"), ("address", "127.0.0.1"), ("displayClientStatus", "FALSE"),
                         ("panel1", 1), ("panel2", 2), ("panel3", 4), ("panel4", 6), ("panel5", 0),
                         ("externalCounterDisplayUsed", "TRUE"), ("externalCounterDisplayPort", link_a),
                         ("serialMode", 2)])

# The lap counter's line: socat's pair, its far end read here line by line.
counter_lines = []
socat = subprocess.Popen(["socat", "-d", "-d", "pty,raw,echo=0,link=" + link_a, "pty,raw,echo=0,link=" + link_b],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
processes.append(socat)


def read_counter():
    fd = os.open(link_b, os.O_RDONLY | os.O_NOCTTY)
    pending = b""
    while True:
        try:
            data = os.read(fd, 4096)
        except OSError:
            return
        if not data:
            return
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            counter_lines.append((time.time(), line.decode("utf-8", "replace")))


# The feed's latest $F with its arrival, and the competitors it announced.
feed = {"F": None, "at": 0.0, "regids": set(), "lines": 0}


def read_feed():
    while True:
        try:
            connection = socket.create_connection(("127.0.0.1", 50000), timeout=5)
            break
        except OSError:
            time.sleep(0.5)
    connection.settimeout(None)
    pending = b""
    while True:
        data = connection.recv(4096)
        if not data:
            return
        pending += data
        while b"\n" in pending:
            raw, pending = pending.split(b"\n", 1)
            line = raw.rstrip(b"\r").decode("latin-1")
            feed["lines"] += 1
            try:
                record = rmonitor.parse_line(line)
            except rmonitor.ParseError:
                continue
            if record is None:
                continue
            if record["tag"] == "$F":
                feed["F"], feed["at"] = record, time.time()
            elif record["tag"] == "$A":
                feed["regids"].add(record["regid"])
            elif record["tag"] == "$I":
                feed["regids"].clear()


desk = pair_kit.Desk(root, tests, "1280x720x24", processes)
x = desk.x


def launch(program, log, zone):
    return desk.launch(program, log, TZ=zone)


def shot(window, name):
    path = os.path.join(artefacts, name + ".png")
    x("xdotool", "windowraise", window)
    x("import", "-window", window, path)
    return path


def panels(path):
    """The panels' rectangles (x, y, w, h) row by row, left to right, found by the grey splitter
    handles between them; the footer line is left out of the last row."""
    from PyQt5.QtGui import QImage
    image = QImage(path)
    w, h = image.width(), image.height()

    def grey(px, py):
        c = image.pixel(px, py)
        r, g, b = (c >> 16) & 255, (c >> 8) & 255, c & 255
        # The handles are drawn in greys from #707070 to #a9a9a9; the panels are black and white.
        return r == g == b and 0x60 <= r <= 0xb8

    def runs(flags):
        out, begin = [], None
        for i, flag in enumerate(flags + [True]):
            if not flag and begin is None:
                begin = i
            elif flag and begin is not None:
                out.append((begin, i))
                begin = None
        return [r for r in out if r[1] - r[0] > 8]

    step = max(1, w // 200)
    rows = runs([sum(grey(px, py) for px in range(0, w, step)) > 0.9 * (w / step) for py in range(h)])
    found = []
    for top, bottom in rows:
        if bottom == rows[-1][1]:
            bottom -= 24
        height = bottom - top
        vstep = max(1, height // 50)
        cols = runs([sum(grey(px, py) for py in range(top, bottom, vstep)) > 0.9 * (height / vstep)
                     for px in range(w)])
        found.append([(left, top, right - left, bottom - top) for left, right in cols])
    return found


def read_part(path, name, rect, whitelist="0123456789:"):
    """Tesseract's reading of a rectangle of the screenshot, light text on black made black on
    white and brought to some 100 pixels high."""
    part = os.path.join(artefacts, name + ".png")
    clean = os.path.join(root, name + "-clean.png")
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (rect[2], rect[3], rect[0], rect[1]), "+repage",
                    part], capture_output=True)
    subprocess.run(["convert", part, "-colorspace", "Gray", "-negate", "-resize", "x100", "-threshold", "50%",
                    "-bordercolor", "white", "-border", "20", clean], capture_output=True)
    done = subprocess.run(["tesseract", clean, "stdout", "--psm", "7", "-c", "tessedit_char_whitelist=" + whitelist],
                          capture_output=True, text=True)
    return done.stdout.strip().replace(" ", "")


def matches_feed(text, taken, found):
    """Whether a remaining text read at the time taken agrees with the feed's latest $F: a time
    within 2 s of the time to go (as it ran on since the record came), or the laps to go."""
    if not feed["F"]:
        return False
    shown = seconds(text)
    if shown is None:
        found["expected"] = feed["F"]["laps_to_go"]
        return text.isdigit() and seconds(feed["F"]["time_to_go"]) == 0 and text == feed["F"]["laps_to_go"]
    expected = seconds(feed["F"]["time_to_go"]) - (taken - feed["at"])
    found["expected"] = "%.1f" % expected
    return abs(shown - expected) <= 2


def program_web_cars():
    """Lapwright's own count of cars on track, from a page of its user document root."""
    import urllib.request
    with urllib.request.urlopen("http://127.0.0.1:8080/web/cars.script", timeout=10) as answer:
        text = answer.read().decode("utf-8", "replace")
    match = re.search(r"cars=(\d+)", text)
    return match.group(1) if match else None


try:
    say("x server", "up" if wait_for(lambda: x("xdpyinfo"), 30) else "down")
    say("counter link", bool(wait_for(lambda: os.path.exists(link_a) and os.path.exists(link_b), 20)))
    threading.Thread(target=read_counter, daemon=True).start()
    lapwright = launch(os.path.join(build, "timing", "Lapwright"), "lapwright.log", "UTC")
    say("lapwright web server", bool(wait_for(lambda: pair_kit.port_open(8080), 120, 0.5)))
    threading.Thread(target=read_feed, daemon=True).start()
    trackboard = launch(os.path.join(build, "display", "Trackboard"), "trackboard.log", "Europe/Helsinki")
    window = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Monitor View$").split("\n")[0], 90)
    say("monitor view shown", bool(window))
    say("counter lines", bool(wait_for(lambda: len(counter_lines) >= 2, 60, 0.5)))

    # The first start's run of 10 minutes, counted down (a name the list does not hold would make
    # a new type from the one on show, the free practice, which counts up).
    say("timed run type", pair_kit.ask_quoted({"cmd": "selectRunType", "value": "Qualify"}, key))
    # The choice goes through the timing program's GUI queue.
    time.sleep(3)
    say("start", program_web.ask({"cmd": "guiCommand", "value": "2"}, key))
    say("running", bool(wait_for(lambda: program_web.run_state() == "running", 30)))
    say("feed time to go", bool(wait_for(lambda: feed["F"] and seconds(feed["F"]["time_to_go"]) is not None, 60)))
    # Every simulated kart over the line once.
    say("karts in feed", wait_for(lambda: len(feed["regids"]) >= 3 and len(feed["regids"]), 90, 0.5))

    # Panel 1 top left, 4 (remaining) middle left, 6 (on track) middle right, above the footer.
    found = {}

    def clock_read():
        before = subprocess.run(["date", "+%H:%M"], env=dict(os.environ, TZ="Europe/Helsinki"), capture_output=True,
                                text=True).stdout.strip()
        path = shot(window, "text-panels-clock")
        after = subprocess.run(["date", "+%H:%M"], env=dict(os.environ, TZ="Europe/Helsinki"), capture_output=True,
                               text=True).stdout.strip()
        found["clock"] = read_part(path, "clock-part", panels(path)[0][0])
        return before == after and found["clock"] == before
    say("clock is Helsinki time", bool(wait_for(clock_read, 150, 1)))
    if "clock" in found:
        say("clock read", found["clock"])

    def remaining_read():
        path = shot(window, "text-panels-remaining")
        taken = time.time()
        found["remaining"] = read_part(path, "remaining-part", panels(path)[1][0])
        return matches_feed(found["remaining"], taken, found)
    say("remaining agrees with the feed", bool(wait_for(remaining_read, 60, 1)))
    say("remaining read", "%s expected %s" % (found.get("remaining"), found.get("expected")))
    say("feed heartbeat", feed["F"]["line"] if feed["F"] else None)
    say("raceinfo", program_web.ask({"cmd": "raceinfo"}))

    def cars_read():
        path = shot(window, "text-panels-cars")
        found["cars"] = read_part(path, "cars-part", panels(path)[1][1], "0123456789")
        found["lapwright"] = program_web_cars()
        return found["cars"] == found["lapwright"]
    say("cars equal lapwright's", bool(wait_for(cars_read, 60, 1)))
    say("cars read", "%s, lapwright %s" % (found.get("cars"), found.get("lapwright")))

    def counter_line():
        if not counter_lines or not feed["F"]:
            return False
        at, line = counter_lines[-1]
        fields = line.split(",")
        found["line"] = line
        return len(fields) == 7 and fields[1] == "4" and matches_feed(fields[5], at, {})
    say("counter line running, remaining as the feed", bool(wait_for(counter_line, 30, 0.5)))
    say("counter line", found.get("line"))
    shot(window, "text-panels-final")
    say("trackboard still running", trackboard.poll() is None)
    say("lapwright still running", lapwright.poll() is None)
finally:
    desk.stop_all()
say("sanitizer", "report" if pair_kit.SANITIZER.search(pair_kit.logs(root)) else "none")
say("done", "text panels")
