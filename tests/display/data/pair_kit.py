# What the scripts that drive the real programs on an X server of their own share: findings
# printed one per line, waits that poll with a bound, the programs' settings files written as
# their store writes them, the X server, the programs' environment, and their end; Lapwright's
# race-control and live pages, and the start lights read from a screenshot. Imported from the
# script's own folder (Python puts it first on the path); a script elsewhere puts this folder on
# its path itself.
import os
import re
import signal
import subprocess
import time

SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")


def say(name, value):
    print(name, value, flush=True)


def wait_for(test, seconds, pause=0.2, each=None):
    """The test's first true value within the seconds, polled every pause (each called before
    every try, where given); None when it never came."""
    end = time.time() + seconds
    while True:
        if each:
            each()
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
    """A settings file as the programs' store writes it: the count, then name and value pairs."""
    from PyQt5.QtCore import QByteArray, QDataStream, QIODevice
    data = QByteArray()
    out = QDataStream(data, QIODevice.WriteOnly)
    out.setVersion(QDataStream.Qt_4_6)
    out.writeUInt32(len(items))
    for name, value in items:
        out.writeQString(name)
        out.writeQVariant(value)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes(data))


def port_open(port):
    return subprocess.run(["nc", "-z", "-w", "1", "127.0.0.1", str(port)]).returncode == 0


def stop(process, seconds=20):
    """Ends the process's group: SIGTERM, then SIGKILL after the seconds."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(seconds)
        except (OSError, subprocess.TimeoutExpired):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass
            process.wait()


def ask_quoted(query, key):
    """Lapwright's race-control page asked with the control key, blanks as %20: the page takes a
    "+" in the query as itself. Its answer, None when it did not answer."""
    import urllib.parse
    import urllib.request
    request = urllib.request.Request("http://127.0.0.1:8080/web/controlEvent.script?" +
                                     urllib.parse.urlencode(query, quote_via=urllib.parse.quote))
    request.add_header("Authorization", "Bearer " + key)
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.read().decode("utf-8", "replace")
    except OSError:
        return None


def make_folders(root):
    """The test folder's home, start, config and lock folders."""
    for folder in ("home", "start", "config", "lock"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)


def first_start_settings(source, build, root):
    """Lapwright's first start: English, a simulator decoder and its web server on."""
    subprocess.run([os.path.join(build, "timing", "LapwrightStartSettings"),
                    os.path.join(source, "resources", "config", "decoders.conf"),
                    os.path.join(root, "start", "settings", "translator.bin"), "web-server"], check=True,
                   capture_output=True)


class Desk:
    """The programs of a test on an X server of their own (its number chosen by the server): the
    test folder's home, configuration and lock folders, the sanitizers' options for a GUI program.
    stop_all ends them, the last started first, and whatever was in processes before."""

    def __init__(self, root, tests, size, processes=None):
        self.root = root
        self.processes = processes if processes is not None else []
        number_read, number_write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(number_write), "-screen", "0", size, "-nolisten", "tcp"],
                                pass_fds=(number_write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.processes.append(xvfb)
        os.close(number_write)
        self.display = ":" + os.read(number_read, 32).decode().strip()
        env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update(DISPLAY=self.display, HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                   LAPWRIGHT_LOCK_DIR=os.path.join(root, "lock"),
                   ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:strict_string_checks=1:suppressions="
                                + os.path.join(tests, "timing", "data", "asan_gui.supp"),
                   UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
        self.env = env

    def x(self, *command):
        """A command on the X server; its output, empty when it failed."""
        done = subprocess.run(list(command), env=self.env, capture_output=True, text=True, timeout=60)
        return done.stdout.strip() if done.returncode == 0 else ""

    def launch(self, program, log, **more_env):
        """The program started in the test folder's start folder, its output in the log there."""
        out = open(os.path.join(self.root, log), "w")
        process = subprocess.Popen([program], cwd=os.path.join(self.root, "start"), env=dict(self.env, **more_env),
                                   stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(process)
        return process

    def screenshot(self, window, path):
        """The window's picture, saved at the path."""
        from PyQt5.QtGui import QImage
        # Without a window manager Lapwright's window may lie over it, and a covered part reads back
        # black: raise it first.
        self.x("xdotool", "windowraise", window)
        self.x("import", "-window", window, path)
        return QImage(path)

    def timer_tab(self):
        """The root position of the centre of the timing window's "Timer" tab, or None."""
        return timer_tab(self.x, self.root)

    def stop_all(self):
        for process in reversed(self.processes):
            stop(process)


def screen_word(x, folder, word, above=None):
    """The root position of the centre of the word as Tesseract reads it on the screen that x runs
    its commands on (its top above the given row, where given), or None; the screenshot is kept
    in the folder."""
    shot = os.path.join(folder, "screen.png")
    x("import", "-window", "root", shot)
    done = subprocess.run(["tesseract", shot, "stdout", "--psm", "11", "tsv"], capture_output=True, text=True)
    for line in done.stdout.split("\n"):
        fields = line.split("\t")
        if len(fields) >= 12 and fields[11].strip().lower() == word.lower() and \
                (above is None or int(fields[7]) < above):
            return int(fields[6]) + int(fields[8]) // 2, int(fields[7]) + int(fields[9]) // 2
    return None


def timer_tab(x, folder):
    """The root position of the centre of the timing window's "Timer" tab, or None."""
    return screen_word(x, folder, "timer", 80)


def ink_bands(image, least):
    """The bands of pixel rows holding light pixels (the rows' text is light on black), top to
    bottom, as (top, bottom); bands thinner than least are left out."""
    width, height = image.width(), image.height()
    step = max(1, width // 400)
    lit = []
    for y in range(height):
        lit.append(any((image.pixel(px, y) >> 8 & 255) > 128 for px in range(0, width, step)))
    bands, begin = [], None
    for y, flag in enumerate(lit + [False]):
        if flag and begin is None:
            begin = y
        elif not flag and begin is not None:
            if y - begin >= least:
                bands.append((begin, y))
            begin = None
    return bands


def first_word_end(image, band):
    """The pixel column where the band's first word ends: the first gap between the light strokes
    wider than a quarter of the band's height (the gaps within a word are narrower)."""
    top, bottom = band
    gap, ink = 0, None
    for x in range(image.width()):
        if any((image.pixel(x, y) >> 8 & 255) > 128 for y in range(top, bottom)):
            if ink is not None and gap > (bottom - top) // 4:
                return ink + 1
            ink, gap = x, 0
        elif ink is not None:
            gap += 1
    return image.width()


def read_band(folder, path, image, band, name, chars="ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:+", width=None):
    """Tesseract's reading of one band of the screenshot as one line, blanks removed: the band
    with a margin, made black on white and brought to some 100 pixels of text; its pieces
    are kept in the folder. Tesseract reads only the chars, and only the band's first width
    pixels where given."""
    top, bottom = band
    margin = (bottom - top) // 4
    top, bottom = max(0, top - margin), min(image.height(), bottom + margin)
    part = os.path.join(folder, name + ".png")
    clean = os.path.join(folder, name + "-clean.png")
    subprocess.run(["convert", path, "-crop", "%dx%d+0+%d" % (width or image.width(), bottom - top, top), "+repage",
                    part], capture_output=True)
    subprocess.run(["convert", part, "-colorspace", "Gray", "-negate", "-resize", "x150", "-threshold", "50%",
                    "-bordercolor", "white", "-border", "20", clean], capture_output=True)
    done = subprocess.run(["tesseract", clean, "stdout", "--psm", "7", "-c",
                           "tessedit_char_whitelist=" + chars],
                          capture_output=True, text=True)
    return done.stdout.strip().replace(" ", "")


def logs(root, names=("trackboard.log", "lapwright.log")):
    text = ""
    for log in names:
        path = os.path.join(root, log)
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                text += f.read()
    return text


def link_port(pid, port):
    """The local port of the process's established TCP connection to 127.0.0.1:port, or 0."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    with open("/proc/%d/net/tcp" % pid) as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[2] == "0100007F:%04X" % port and fields[3] == "01" and fields[9] in inodes:
                return int(fields[1].split(":")[1], 16)
    return 0



# ---- Lapwright's race-control and live pages, and the start lights in a screenshot ----

def control(**query):
    """Lapwright's race-control page; its answer."""
    import urllib.parse
    import urllib.request
    url = "http://127.0.0.1:8080/web/controlEvent.script?" + urllib.parse.urlencode(query)
    try:
        with urllib.request.urlopen(url, timeout=10) as answer:
            return answer.read().decode("utf-8", "replace").strip()
    except OSError:
        return ""


def run_state():
    return control(cmd="raceinfo").rsplit("|", 1)[-1].strip()


def lapwright_document():
    """Lapwright's first frame of websocket.script in the jsonRecords mode: the header and every
    record."""
    import asyncio
    import json
    import websockets

    async def first_frame():
        async with websockets.connect("ws://127.0.0.1:8080/web/websocket.script", open_timeout=10) as link:
            await link.send(json.dumps({"mode": "jsonRecords"}))
            return await asyncio.wait_for(link.recv(), 10)
    return json.loads(asyncio.run(first_frame()))


def lapwright_records():
    """Lapwright's records in its order."""
    return sorted(lapwright_document().get("records", {}).values(), key=lambda r: r["pos"])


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


def housings(image):
    """The lamp housings of the gantry, found by their body colour, as (left, top, right, bottom)
    boxes, left to right and top to bottom."""
    from PyQt5.QtGui import QColor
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
    from PyQt5.QtGui import QColor
    boxes = housings(image)
    top = [b for b in boxes if b[1] <= image.height() // 3]
    bottom = [b for b in boxes if b[1] > image.height() // 3]
    def colour(box):
        left, upper, right, lower = box
        # The drawing's housing spans 4 to 92 of 96 and its upper lamp sits at 27.
        cy = upper + (27 - 4) * (lower - upper) / 88.0
        return lamp_colour(QColor(image.pixel((left + right) // 2, int(cy))))
    return " ".join(colour(b) for b in top) + " / " + " ".join(colour(b) for b in bottom)


def start_pair(desk, build):
    """Lapwright, then Trackboard, on the desk's X server, each waited for and said: Lapwright's
    process, its timing window, Trackboard's process and its display window."""
    say("x server", "up" if wait_for(lambda: desk.x("xdpyinfo"), 30) else "down")
    lapwright = desk.launch(os.path.join(build, "timing", "Lapwright"), "lapwright.log")
    say("lapwright web server", bool(wait_for(lambda: port_open(8080), 120, 0.5)))
    timing = wait_for(lambda: desk.x("xdotool", "search", "--onlyvisible", "--name",
                                     "^Timing Application$").split("\n")[0], 90)
    say("timing window", "shown" if timing else "missing")
    trackboard = desk.launch(os.path.join(build, "display", "Trackboard"), "trackboard.log")
    window = wait_for(lambda: desk.x("xdotool", "search", "--onlyvisible", "--name", "^Monitor View$").split("\n")[0],
                      90)
    say("monitor view shown", bool(window))
    return lapwright, timing, trackboard, window


def choose_run_type(name):
    """Lapwright's run type on show chosen by its name, as a display on this computer chooses it
    (a first start shows "Free practise", which has no length and counts its time up; "Heat" is
    a run of 10 laps, "Qualify" one of 10 minutes); whether raceinfo then names it."""
    websocket({"cmd": "guiCommand", "value": 30, "number": name, "info": 0})
    return bool(wait_for(lambda: control(cmd="raceinfo").split("|")[0].startswith(name), 30, 0.5))


def autostart(desk, timing):
    """F5 on the timing window's Timer page (its tab found by Tesseract on a screenshot, clicked)
    until Lapwright's run is in Autostart; each step said."""
    desk.x("xdotool", "windowraise", timing)
    tab = desk.timer_tab()
    say("timer tab", "found" if tab else "missing")
    if tab:
        desk.x("xdotool", "mousemove", "--sync", str(tab[0]), str(tab[1]), "click", "1")

    def press():
        desk.x("xdotool", "windowfocus", "--sync", timing)
        desk.x("xdotool", "key", "F5")
        # A loaded machine answers a key late: F5 again only once the last one had time.
        return wait_for(lambda: control(cmd="raceinfo").endswith("|autostart"), 10, 0.2)
    say("autostart", wait_for(press, 60, 0) is not None)

# ---- The programs as scripts/run starts them, read through AT-SPI (python3-pyatspi) ----

def pump():
    """Runs what the accessibility bindings have pending on GLib's main context."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def nodes(node, role=None, name=None):
    """The accessible nodes below node (itself too) of the role and name, where given."""
    found = []
    stack = [node]
    while stack:
        here = stack.pop()
        try:
            if (role is None or here.getRoleName() == role) and (name is None or here.name == name):
                found.append(here)
            stack.extend(here.getChildAtIndex(i) for i in range(here.childCount))
        except Exception:
            continue
    return [n for n in found if n is not None]


def application(pid):
    """The accessible application of the process, or None within a minute."""
    import pyatspi

    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
    return wait_for(find, 60, each=pump)


def run_env(root, tests, build):
    """scripts/run's environment: no display of ours (it starts its own X server), the test
    folder's home, start, configuration and lock folders, this build, Qt's accessibility bridge on."""
    env = dict(os.environ)
    for name in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
               LAPWRIGHT_LOCK_DIR=os.path.join(root, "lock"), LW_BUILD_DIR=build,
               LW_START_DIR=os.path.join(root, "start"),
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:strict_string_checks=1:suppressions="
                            + os.path.join(tests, "timing", "data", "asan_gui.supp"),
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    return env


def start_run(source, root, env, what):
    """scripts/run WHAT started, its output in the test folder's run.log; the process."""
    with open(os.path.join(root, "run.log"), "w") as out:
        return subprocess.Popen(["/bin/sh", os.path.join(source, "scripts", "run"), what], env=env, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)


def run_output(root):
    with open(os.path.join(root, "run.log"), errors="replace") as out:
        return out.read()


def run_started(process, root):
    """What scripts/run printed once both programs are up: [display, Lapwright's and Trackboard's
    process ids]; "ended" when it ended first, false while it has not printed them all."""
    text = run_output(root)
    if process.poll() is not None:
        return "ended"
    found = [re.search(pattern, text, re.M) for pattern in
             (r"^Display: (:\d+)$", r"^Lapwright process id: (\d+)$", r"^Trackboard process id: (\d+)$")]
    return all(found) and [m.group(1) for m in found]
