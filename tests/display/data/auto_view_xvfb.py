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
import re
import signal
import subprocess
import sys
import time
import urllib.parse
import urllib.request

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
from PyQt5.QtGui import QColor, QGuiApplication, QImage

root, source, build, artefacts = sys.argv[1:5]
tests = os.path.join(source, "tests")
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")
home = os.path.join(root, "home")
start = os.path.join(root, "start")
processes = []
app = QGuiApplication(sys.argv[:1])


def say(name, value):
    print(name, value, flush=True)


def wait_for(test, seconds, pause=0.2):
    end = time.time() + seconds
    while True:
        try:
            value = test()
        except Exception:
            value = None
        if value:
            return value
        if time.time() >= end:
            return None
        time.sleep(pause)


def write_settings(path, items):
    from PyQt5.QtCore import QByteArray, QDataStream, QIODevice
    data = QByteArray()
    out = QDataStream(data, QIODevice.WriteOnly)
    out.setVersion(QDataStream.Qt_4_6)
    out.writeUInt32(len(items))
    for key, value in items:
        out.writeQString(key)
        out.writeQVariant(value)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes(data))


def port_open(port):
    return subprocess.run(["nc", "-z", "-w", "1", "127.0.0.1", str(port)]).returncode == 0


def stop(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(20)
        except (OSError, subprocess.TimeoutExpired):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass
            process.wait()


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


for folder in (home, start, os.path.join(root, "config"), os.path.join(root, "lock")):
    os.makedirs(folder, exist_ok=True)
write_settings(os.path.join(home, "lapwright", "settings", "monitor.bin"),
               [("autoStart", "TRUE"), ("address", "127.0.0.1"), ("displayClientStatus", "FALSE"),
                ("panel1", 11), ("panel2", 0), ("panel3", 0), ("panel4", 0), ("panel5", 0)])
subprocess.run([os.path.join(build, "timing", "LapwrightStartSettings"),
                os.path.join(source, "resources", "config", "decoders.conf"),
                os.path.join(start, "settings", "translator.bin"), "web-server"], check=True,
               capture_output=True)

number_read, number_write = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(number_write), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                        pass_fds=(number_write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                        start_new_session=True)
processes.append(xvfb)
os.close(number_write)
display = ":" + os.read(number_read, 32).decode().strip()
env = dict(os.environ)
for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
    env.pop(name, None)
env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(root, "config"),
           LAPWRIGHT_LOCK_DIR=os.path.join(root, "lock"),
           ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:strict_string_checks=1:suppressions="
                        + os.path.join(tests, "timing", "data", "asan_gui.supp"),
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")


def x(*command):
    done = subprocess.run(list(command), env=env, capture_output=True, text=True, timeout=60)
    return done.stdout.strip() if done.returncode == 0 else ""


def launch(program, log):
    out = open(os.path.join(root, log), "w")
    process = subprocess.Popen([program], cwd=start, env=env, stdout=out, stderr=subprocess.STDOUT,
                               start_new_session=True)
    processes.append(process)
    return process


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


def logs():
    text = ""
    for log in ("trackboard.log", "lapwright.log"):
        path = os.path.join(root, log)
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                text += f.read()
    return text


try:
    say("x server", "up" if wait_for(lambda: x("xdpyinfo"), 30) else "down")
    lapwright = launch(os.path.join(build, "timing", "Lapwright"), "lapwright.log")
    say("lapwright web server", bool(wait_for(lambda: port_open(8080), 120, 0.5)))
    timing = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Timing Application$").split("\n")[0],
                      90)
    say("timing window", "shown" if timing else "missing")
    trackboard = launch(os.path.join(build, "display", "Trackboard"), "trackboard.log")
    window = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Monitor View$").split("\n")[0], 90)
    say("monitor view shown", bool(window))

    # Between runs: the banner's pictures move 2 units every 30 ms, so two screenshots 300 ms
    # apart differ (the empty page of the first seconds does not move).
    def banner_moves():
        first = screenshot(window, "banner-1")
        time.sleep(0.3)
        second = screenshot(window, "banner-2")
        return differs(first, second) > 50 and lamps(second).replace("/", "").split() == []
    say("banner moves", bool(wait_for(banner_moves, 60, 0.5)))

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
    for process in reversed(processes):
        stop(process)
say("sanitizer", "report" if SANITIZER.search(logs()) else "none")
say("done", "automated panels")
