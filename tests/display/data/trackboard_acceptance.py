#!/usr/bin/python3
# The operator's road through a race on the track's screens, on the real programs as
# "scripts/run trackboard" starts them from the test build: Lapwright and Trackboard on an X server
# of their own, the display following the run over the live WebSocket. The timing program's
# acceptance road (tests/timing/data/acceptance.py) gives the first start, the seeded competitors,
# the event log's count of laps and the reading of the windows through AT-SPI; the display's
# summary table is read the same way, its Top-3 and remaining panels off screenshots with
# Tesseract, and the RMonitor feed on 127.0.0.1:50000 with the feed's own parser
# (tests/feeds/rmonitor/rmonitor.py). Prints one finding per line ("name value"); every wait polls
# its condition with a generous bound.
#
# Usage: trackboard_acceptance.py SCENARIO TESTFOLDER SOURCEFOLDER BUILDFOLDER ARTEFACTFOLDER
#   follow  laps on the display, Lapwright killed and recovered beneath it, the run ended, the
#           display's start lights starting the next run, a configuration post without the key
#   close   closing the display ends scripts/run trackboard and the Lapwright it started
#   layout  the first start's layout (title, passing, flags, summary) through a green practice and
#           a yellow flag set in Lapwright
# The restarted Lapwright of "follow" runs on the display's bus, where the accessibility registry
# does not list a program started after one that ended: it is driven with keys and Tesseract.
import glob
import hashlib
import json
import os
import re
import socket
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
tests_folder = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(tests_folder, "timing", "data"))
sys.path.insert(0, os.path.join(tests_folder, "feeds", "rmonitor"))
import acceptance as lw  # noqa: E402
import pair_kit  # noqa: E402
import rmonitor  # noqa: E402
from acceptance import say, wait_for  # noqa: E402

root, artefacts = lw.root, lw.artefacts
monitor_bin = os.path.join(lw.user, "settings", "monitor.bin")
NAME = 'O"Brien <b>'
NUMBERS = {transponder: number for transponder, (number, _, _) in lw.SEEDED.items()}


def alive(pid):
    """Whether the process runs (an ended child not yet waited for does not)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# ---- The display's summary, its panels on screen, the MONITOR log ----

def summary_table(app):
    for table in lw.nodes(app, "table"):
        if {"Transponder#1", "Lap", "Surname"} <= set(lw.headers(table)):
            return table
    return None


def summary(app):
    """Laps and surname per transponder, and the transponders in the rows' order, as the
    display's summary table shows them; read again when its objects go while it is read."""
    def read():
        shown, names, order = {}, {}, []
        for transponder, lap, surname in lw.read_rows(summary_table(app), ["Transponder#1", "Lap", "Surname"]):
            shown[int(transponder)] = int(lap)
            names[int(transponder)] = surname
            order.append(int(transponder))
        return shown and (shown, names, order)
    return wait_for(read, 30, 0.5) or ({}, {}, [])


def summary_against_log(app, label, seconds=60):
    """The summary read against the log until each competitor is within one lap of its count;
    the findings said, the last reading returned."""
    found = {}

    def agrees():
        before = lw.laps_from_log(lw.log_rows())
        found["shown"], found["names"], found["order"] = summary(app)
        after = lw.laps_from_log(lw.log_rows())
        found["wrong"] = lw.within_one_lap(found["shown"], before, after)
        return len(found["shown"]) == lw.KARTS and not found["wrong"]
    wait_for(agrees, seconds, 1)
    say(label + " rows", len(found["shown"]))
    say(label + " laps", "equal" if not found["wrong"] else "differ " + " ".join(found["wrong"]))
    return found


def extents(app, name):
    """The panel's place on the screen: the place named after the panel's class, or for a panel
    that shows the connection first, the "CWidgetAutoStatus" place that holds no other named
    panel (the Top-3 panel, wrapped too, names itself)."""
    import pyatspi
    panel = (lw.nodes(app, None, name) or [None])[0]
    if panel is None and name == "CWidgetRemaining":
        places = [p for p in lw.nodes(app, None, "CWidgetAutoStatus") if not lw.nodes(p, None, "CWidgetTopOrFlags")]
        panel = places[0] if len(places) == 1 else None
    return panel and panel.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def raise_display(desk):
    """The display window above the timing window, which covers it without a window manager's
    stacking of its own."""
    window = desk.x("xdotool", "search", "--onlyvisible", "--name", "^Monitor View$").split("\n")[0]
    if window:
        desk.x("xdotool", "windowraise", window)
    return window


def display_shot(desk, label):
    raise_display(desk)
    return desk.screenshot(label)


def panel_shot(desk, app, name, label):
    """A screenshot of the panel alone, kept; its path, or None."""
    box = extents(app, name)
    if not box or box[2] <= 0 or box[3] <= 0:
        return None
    whole = os.path.join(root, "screen-%s.png" % label)
    raise_display(desk)
    desk.x("import", "-window", "root", whole)
    path = os.path.join(artefacts, "%s-%s.png" % (lw.scenario, label))
    subprocess.run(["convert", whole, "-crop", "%dx%d+%d+%d" % (box[2], box[3], box[0], box[1]), "+repage", path],
                   capture_output=True)
    return path if os.path.exists(path) else None


def remaining_text(desk, app):
    """The remaining panel's text as Tesseract reads it."""
    path = panel_shot(desk, app, "CWidgetRemaining", "remaining")
    if not path:
        return None
    text = read_bars(path, "remaining-clean.png")
    if re.match(r"^[0-9:]+$", text):
        return text
    # "--:--" is fitted by its ink: the colon's squares reach the panel's top and bottom and the
    # dashes are thin bars between them, which Tesseract does not take for a word. They are
    # counted instead: along the middle of the rows of the first dash (lit a twelfth of the way
    # in), four bars each wider than high.
    from PyQt5.QtGui import QImage, qGray
    image = QImage(path)
    if image.isNull():
        return text
    column = image.width() // 12
    lit = [y for y in range(image.height()) if qGray(image.pixel(column, y)) > 128]
    if not lit or max(lit) + 1 - min(lit) > image.height() // 2:
        return text
    height = max(lit) + 1 - min(lit)
    middle = (min(lit) + max(lit)) // 2
    runs, begin = [], None
    for x in range(image.width() + 1):
        on = x < image.width() and qGray(image.pixel(x, middle)) > 128
        if on and begin is None:
            begin = x
        elif not on and begin is not None:
            runs.append(x - begin)
            begin = None
    return "----" if len(runs) == 4 and all(run > height for run in runs) else text


def read_bars(path, name):
    """Tesseract's reading of a picture of the remaining panel's bars, blanks removed."""
    clean = os.path.join(root, name)
    # The panel's digits are drawn as bars; at some 60 pixels Tesseract reads them as one word.
    subprocess.run(["convert", path, "-colorspace", "Gray", "-negate", "-threshold", "50%", "-trim", "+repage",
                    "-resize", "x60", "-bordercolor", "white", "-border", "20", clean], capture_output=True)
    done = subprocess.run(["tesseract", clean, "stdout", "--psm", "8"], capture_output=True, text=True)
    return done.stdout.strip().replace(" ", "")


def top_numbers(desk, app):
    """The competitor numbers that begin the Top-3 panel's rows, as Tesseract reads them."""
    from PyQt5.QtGui import QImage
    path = panel_shot(desk, app, "CWidgetTopOrFlags", "top3")
    image = QImage(path) if path else None
    if image is None or image.isNull():
        return []
    numbers = []
    for i, band in enumerate(pair_kit.ink_bands(image, image.height() // 12)):
        # The number alone, cut off before the name: joined to it Tesseract takes "30D" for "SOD".
        end = pair_kit.first_word_end(image, band)
        numbers.append(pair_kit.read_band(root, path, image, band, "top3-row%d" % (i + 1), "0123456789",
                                          min(image.width(), end + (band[1] - band[0]) // 4)))
    return numbers


# The display writes its log into the user's own folder; what this step's programs add to it counts.
LOGS = os.path.join(lw.user, "logs", "MONITOR_*.log")
LOGS_BEFORE = {path: os.path.getsize(path) for path in glob.glob(LOGS)}


def monitor_log():
    text = ""
    for path in glob.glob(LOGS):
        with open(path, "rb") as f:
            f.seek(LOGS_BEFORE.get(path, 0))
            text += f.read().decode("utf-8", "replace")
    return text


def states_read():
    """The race states the display's client has taken (it is connected from the first)."""
    return monitor_log().count("ReadState OK.")


def reconnections():
    return monitor_log().count("Reconnected!")


# ---- The RMonitor feed, as a scoreboard reads it ----

def feed(seconds=30):
    """The feed on 127.0.0.1:50000 parsed until a heartbeat follows every kart's announcement and
    places: laps per transponder by each car's last $G, the competitor numbers in the order of
    their $G positions (the race order), and in the order of their $H positions (the best-lap
    order, a practice's). None when that did not come (a connection's first cycles may announce
    only some of the cars)."""
    announced, race, practice = {}, {}, {}
    end = time.time() + seconds
    data = b""
    try:
        with socket.create_connection(("127.0.0.1", 50000), timeout=5) as link:
            while time.time() < end:
                link.settimeout(max(0.1, end - time.time()))
                chunk = link.recv(65536)
                if not chunk:
                    return None
                data += chunk
                lines = data.split(b"\r\n")
                data = lines.pop()
                for line in lines:
                    record = line and rmonitor.parse_line(line.decode("latin-1"))
                    if not record:
                        continue
                    if record["tag"] == "$A":
                        announced[record["regid"]] = (record["number"], int(record["transponder"] or -1))
                    elif record["tag"] == "$G":
                        race[record["regid"]] = (int(record["position"]), int(record["laps"] or 0))
                    elif record["tag"] == "$H":
                        practice[record["regid"]] = int(record["position"])
                    elif (record["tag"] == "$F" and len(announced) >= lw.KARTS and
                          all(r in race and r in practice for r in announced)):
                        laps = {announced[r][1]: race[r][1] for r in announced}
                        order = [announced[r][0] for r in sorted(announced, key=lambda r: race[r][0])]
                        best = [announced[r][0] for r in sorted(announced, key=lambda r: practice[r])]
                        return laps, order, best
    except (OSError, rmonitor.ParseError, ValueError) as error:
        say("feed error", error)
    return None


def feed_against_log(label):
    """The feed's laps within one lap of the log's count."""
    before = lw.laps_from_log(lw.log_rows())
    read = feed()
    after = lw.laps_from_log(lw.log_rows())
    if not read:
        say(label + " feed", "missing")
        return None
    wrong = lw.within_one_lap(read[0], before, after)
    say(label + " feed laps", "equal" if not wrong else "differ " + " ".join(wrong))
    return read


def display_against_feed(app, label):
    """The summary's laps within one lap of the feed's, read before and after it."""
    before = feed()
    shown = summary(app)[0]
    after = feed()
    wrong = before and after and lw.within_one_lap(shown, before[0], after[0])
    say(label + " display and feed", "equal" if before and after and not wrong else "differ %s" % wrong)


def top_against_feed(desk, app):
    """The Top-3 rows' numbers equal the feed's first three, read before and after the screenshot.
    The run is a practice, ranked by best lap: its order is the feed's $H order."""
    found = {}

    def agree():
        before = feed()
        found["shown"] = top_numbers(desk, app)
        after = feed()
        found["feed"] = after and after[2][:3]
        return before and after and before[2][:3] == after[2][:3] == found["shown"][:3] and len(found["shown"]) >= 3
    say("top3 numbers", "feed's first three" if wait_for(agree, 90, 1) else json.dumps(found))


# ---- Steps ----

def events_of(kind):
    return len([text for _, text in lw.log_rows() if lw.decode(text)["type"] == kind])


def click_word(desk, word, above=None):
    """Clicks the word Tesseract finds on the screen; whether it found it."""
    spot = wait_for(lambda: pair_kit.screen_word(desk.x, root, word, above), 30, 1)
    if spot:
        desk.x("xdotool", "mousemove", "--sync", str(spot[0]), str(spot[1]), "click", "1")
    return bool(spot)


def config_post_without_key():
    """A post of the display's configuration form without its key: the answer, and whether the
    settings file stayed as it was."""
    def digest():
        with open(monitor_bin, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    before = digest()
    done = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                           "--data-urlencode", "action=settings", "--data-urlencode", "panel=14",
                           "http://127.0.0.1:8081/config.script"],
                          capture_output=True, text=True)
    say("config post answer", done.stdout.strip())
    say("config post changed", digest() != before)


def close_display(desk, display_window):
    """Closes the display window, then the main window it returns to, as a window manager does."""
    say("display window close", desk.close(display_window))
    main = wait_for(lambda: desk.x("xdotool", "search", "--onlyvisible", "--name",
                                   "^Lapwright - Trackboard$").split("\n")[0], 120, 0.5)
    say("display close", desk.close(main) if main else "no main window")


def end_of(desk, seconds):
    """The exit code of scripts/run trackboard; when it does not end, the windows still shown and a
    screenshot say what holds it."""
    code = desk.wait_end(seconds)
    if code is None:
        ids = [w for w in desk.x("xdotool", "search", "--onlyvisible", "--name", ".").split("\n") if w]
        say("windows left", " | ".join(desk.x("xdotool", "getwindowname", w) for w in ids) or "none")
        desk.screenshot("not-ended")
        for name, pid in (("trackboard", desk.display_pid), ("lapwright", desk.pid)):
            if pid and alive(pid):
                say("stack of " + name, lw.stacks(pid, "%s-not-ended-%s.txt" % (lw.scenario, name)))
    return code


def sanitizer(*texts):
    return "report" if any(lw.SANITIZER.search(t) for t in texts) else "none"


def follow():
    lw.seed_competitors()
    desk = lw.Desk("trackboard")
    restarted = None
    try:
        say("both printed", "yes" if desk.wait_for_program() and desk.display_pid else "no")
        if not desk.display_pid:
            return False
        trackboard = desk.display_pid
        timing = desk.window("Timing Application")
        display_window = desk.window("Monitor View")
        say("timing window", "shown" if timing else "missing")
        say("display window", "shown" if display_window else "missing")
        say("monitor log", "state read" if wait_for(states_read, 60, 0.5) else "missing")
        app_lw = lw.application(desk.pid)
        app_tb = lw.application(trackboard)
        if not app_lw or not app_tb or not timing:
            say("applications", "missing %s %s" % (bool(app_lw), bool(app_tb)))
            return False

        lw.start_run(desk, app_lw, timing)
        # About a minute of racing at 10 s laps: five laps of most karts.
        say("laps", "driven" if lw.wait_for_laps(5, lw.KARTS - 2, 150) else "missing")
        found = summary_against_log(app_tb, "display")
        say("display names", "text" if NAME in found["names"].values() else json.dumps(found["names"]))
        lw.laps_on_screen(app_lw, "timer")
        feed_against_log("running")
        display_against_feed(app_tb, "running")
        top_against_feed(desk, app_tb)
        display_shot(desk, "display")

        # Lapwright killed beneath the display.
        link = pair_kit.link_port(trackboard, 8080)
        reconnected = reconnections()
        desk.kill_program()
        say("killed", "yes" if wait_for(lambda: not alive(desk.pid), 30) else "no")
        remaining = {}

        def shows_dashes():
            remaining["text"] = remaining_text(desk, app_tb)
            # The colon's two squares read as one stroke.
            return remaining["text"] and re.match(r"^-+[:;Ili|!]?-+$", remaining["text"])
        say("remaining after kill", "--:--" if wait_for(shows_dashes, 60, 1) else remaining.get("text"))
        display_shot(desk, "killed")
        say("display after kill", "running" if alive(trackboard) else "gone")

        restarted = lw.Desk(display=desk.display, out="run-restart.log")
        question = wait_for(lambda: desk.x("xdotool", "search", "--onlyvisible", "--name", "^Question$").split("\n")[0],
                            180, 1)
        say("question", "shown" if question else "missing")
        if question:
            desk.key(question, "Return")
        lw.say_run_state("running")
        say("display reconnected", "yes" if wait_for(
            lambda: pair_kit.link_port(trackboard, 8080) not in (0, link) and reconnections() > reconnected, 90, 1)
            else "no")
        summary_against_log(app_tb, "recovered")
        display_shot(desk, "recovered")

        # The run ended with Escape on the restarted Lapwright's Timer page.
        timing = desk.window("Timing Application")
        say("timer tab", "clicked" if timing and click_word(desk, "timer", 80) else "missing")
        desk.key(timing, "Escape")
        lw.say_run_state("stopped")
        order = {}

        def order_kept():
            before = [r["number"] for r in pair_kit.lapwright_records()]
            order["display"] = [NUMBERS.get(t) for t in summary(app_tb)[2]]
            order["lapwright"] = [r["number"] for r in pair_kit.lapwright_records()]
            return len(before) == lw.KARTS and before == order["lapwright"] == order["display"]
        say("stopped summary order", "lapwright's" if wait_for(order_kept, 60, 1) else json.dumps(order))
        display_shot(desk, "stopped")

        # Autostart, answered by the display's start lights and their start command.
        starts = events_of(400)
        # The Timer page is still shown: F5 until the run is in Autostart.
        def autostart():
            desk.key(timing, "F5")
            # Time for a loaded machine's late answer before the next F5.
            return wait_for(lambda: pair_kit.control(cmd="raceinfo").endswith("|autostart"), 10, 0.2)
        say("autostart", wait_for(autostart, 60, 0) is not None)
        lw.say_run_state("running")
        say("start rows", "one more" if wait_for(lambda: events_of(400) == starts + 1, 30, 0.5) else events_of(400))
        config_post_without_key()
        desk.key(timing, "Escape")
        lw.say_run_state("stopped")

        # The decoders stopped in the "Decoder(s)" box beside every page: the log takes no
        # passings after that.
        # Pressed through the restarted program's accessible radio button; the word read off the
        # screen only where the program has none.
        # On a display that is there already, scripts/run becomes the program: its process id.
        app_restarted = lw.application(restarted.pid)
        pressed = bool(app_restarted) and lw.press(lambda: lw.radio(app_restarted, "Stopped"))
        say("stopped button", "clicked" if pressed or click_word(desk, "stopped") else "missing")
        count = {}

        def quiet():
            rows = len(lw.log_rows())
            if count.get("rows") != rows:
                count.update(rows=rows, since=time.time())
            return time.time() - count["since"] >= 5
        say("decoders", "stopped" if wait_for(quiet, 60, 0.5) else "still logging")
        desk.screenshot("end")

        say("restarted close", desk.close(timing))
        say("restarted exit", restarted.wait_end(60))
        close_display(desk, display_window)
        say("exit", end_of(desk, 180))
        say("server gone", wait_for(desk.server_gone, 10) is not None)
    finally:
        say("sanitizer", sanitizer(desk.output(), restarted.output() if restarted else ""))
        if restarted:
            restarted.stop_all()
        desk.stop_all()


def close():
    """scripts/run trackboard ends with the display and closes the Lapwright it started, which
    saves its settings."""
    settings = os.path.join(lw.user, "settings", "translator.bin")
    desk = lw.Desk("trackboard")
    try:
        say("both printed", "yes" if desk.wait_for_program() and desk.display_pid else "no")
        if not desk.display_pid:
            return False
        timing = desk.window("Timing Application")
        display_window = desk.window("Monitor View")
        say("timing window", "shown" if timing else "missing")
        say("display window", "shown" if display_window else "missing")
        say("monitor log", "state read" if wait_for(states_read, 60, 0.5) else "missing")
        saved = os.stat(settings).st_mtime_ns if os.path.exists(settings) else 0
        # A starting program refuses to close until it is done: the display is closed once
        # Lapwright's run state answers.
        wait_for(lambda: lw.run_state(), 60, 0.5)
        close_display(desk, display_window)
        say("exit", end_of(desk, 180))
        say("lapwright ended", not alive(desk.pid))
        say("settings saved", os.path.exists(settings) and os.stat(settings).st_mtime_ns > saved)
        say("server gone", wait_for(desk.server_gone, 10) is not None)
    finally:
        say("sanitizer", sanitizer(desk.output()))
        desk.stop_all()


# ---- The first start's layout ----

def places(app):
    """The display's places, each named after the kind of panel it holds, by name."""
    return " ".join(sorted(set(n.name for n in lw.nodes(app) if n.name.startswith("CWidget"))))


def title_text(app):
    """The title panel's text as a screen reader reads it."""
    place = (lw.nodes(app, None, "CWidgetTitle") or [None])[0]
    labels = place and lw.nodes(place, "label")
    return labels[0].name if labels else None


def crop(path, box, label):
    """The box of the screenshot at path, kept as layout-LABEL.png; its path, or None."""
    if not box or box[2] <= 0 or box[3] <= 0:
        return None
    part = os.path.join(artefacts, "%s-%s.png" % (lw.scenario, label))
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (box[2], box[3], box[0], box[1]), "+repage", part],
                   capture_output=True)
    return part if os.path.exists(part) else None


def shares(path):
    """The shares of the flag pictures' yellow and green, and of white and black, in the picture."""
    from PyQt5.QtGui import QColor, QImage
    image = QImage(path) if path else None
    counts = {"yellow": 0, "green": 0, "white": 0, "black": 0}
    total = 0
    if image is None or image.isNull():
        return counts
    for y in range(0, image.height(), 3):
        for x in range(0, image.width(), 3):
            c = QColor(image.pixel(x, y))
            total += 1
            if pair_kit.near(c, 0xf4, 0xd0, 0x00, 40):
                counts["yellow"] += 1
            elif pair_kit.near(c, 0x10, 0x90, 0x31, 40):
                counts["green"] += 1
            elif min(c.red(), c.green(), c.blue()) > 235:
                counts["white"] += 1
            elif max(c.red(), c.green(), c.blue()) < 30:
                counts["black"] += 1
    return {k: v / float(max(total, 1)) for k, v in counts.items()}


def flags_shot(desk, app, label):
    """The whole screen kept as layout-LABEL.png and the flags panel's part of it as
    layout-LABEL-flags.png; the part's shares."""
    raise_display(desk)
    desk.screenshot(label)
    return shares(crop(os.path.join(artefacts, "%s-%s.png" % (lw.scenario, label)), extents(app, "CWidgetFlags"),
                       label + "-flags"))


def flags_over(desk, app, label, seconds):
    """Screenshots of the flags panel for the seconds, across several of its half-second blinks;
    the least and the most of each share, the screenshot with the most white kept as LABEL."""
    least, most, whitest = {}, {}, -1.0
    end = time.time() + seconds
    n = 0
    while time.time() < end:
        found = flags_shot(desk, app, "%s-%d" % (label, n))
        for name, share in found.items():
            least[name] = min(least.get(name, 1.0), share)
            most[name] = max(most.get(name, 0.0), share)
        kept = found["white"] > whitest
        whitest = max(whitest, found["white"])
        for suffix in ("", "-flags"):
            shot = os.path.join(artefacts, "%s-%s-%d%s.png" % (lw.scenario, label, n, suffix))
            if os.path.exists(shot):
                if kept:
                    os.replace(shot, os.path.join(artefacts, "%s-%s%s.png" % (lw.scenario, label, suffix)))
                else:
                    os.remove(shot)
        n += 1
        time.sleep(0.3)
    return least, most


def readable_row(desk, app, row):
    """Whether the summary's row shows text: the share of the row's pixels on the screen that stand
    well apart in brightness from the row's most common colour (its background)."""
    import pyatspi
    from PyQt5.QtGui import QColor, QImage
    table = summary_table(app)
    x, _, width, _ = table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    _, y, _, height = table.queryTable().getAccessibleAt(row, 0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    whole = os.path.join(root, "screen-row.png")
    raise_display(desk)
    desk.x("import", "-window", "root", whole)
    part = crop(whole, (x, y, width, height), "leader-row")
    image = QImage(part) if part else None
    if image is None or image.isNull():
        return 0.0
    seen = {}
    pixels = []
    for py in range(0, image.height()):
        for px in range(0, image.width(), 2):
            c = QColor(image.pixel(px, py))
            pixels.append(c.lightness())
            seen[c.rgb()] = seen.get(c.rgb(), 0) + 1
    background = QColor(max(seen, key=seen.get)).lightness()
    return len([p for p in pixels if abs(p - background) > 96]) / float(max(len(pixels), 1))



def layout():
    """The display as a first start lays it out (title, passing, flags, summary) through an
    unlimited green practice, then a yellow flag set with Lapwright's button."""
    lw.seed_competitors()
    desk = lw.Desk("trackboard")
    try:
        say("both printed", "yes" if desk.wait_for_program() and desk.display_pid else "no")
        if not desk.display_pid:
            return False
        timing = desk.window("Timing Application")
        display_window = desk.window("Monitor View")
        say("timing window", "shown" if timing else "missing")
        say("display window", "shown" if display_window else "missing")
        say("monitor log", "state read" if wait_for(states_read, 60, 0.5) else "missing")
        app_lw = lw.application(desk.pid)
        app_tb = lw.application(desk.display_pid)
        if not app_lw or not app_tb or not timing:
            say("applications", "missing %s %s" % (bool(app_lw), bool(app_tb)))
            return False
        say("places", wait_for(lambda: places(app_tb), 30, 0.5))

        lw.start_run(desk, app_lw, timing)
        say("laps", "driven" if lw.wait_for_laps(3, lw.KARTS - 2, 150) else "missing")
        summary_against_log(app_tb, "display")
        leader = {}

        def leader_first():
            before = pair_kit.lapwright_records()
            leader["display"] = [NUMBERS.get(t) for t in summary(app_tb)[2]]
            after = pair_kit.lapwright_records()
            leader["lapwright"] = [r["number"] for r in after]
            return before and after and before[0]["number"] == after[0]["number"] == leader["display"][0]
        say("display leader", "first row" if wait_for(leader_first, 60, 1) else json.dumps(leader))
        ink = readable_row(desk, app_tb, 0)
        say("leader row text", "readable" if ink > 0.02 else "unreadable %.4f" % ink)
        title = {}

        def same_title():
            title["raceinfo"] = pair_kit.control(cmd="raceinfo").split("|")[0]
            title["display"] = title_text(app_tb)
            return title["raceinfo"] and title["display"] == title["raceinfo"]
        say("display title", title["display"] if wait_for(same_title, 30, 0.5) else json.dumps(title))

        # An unlimited practice under green: never the chequered flag, over several of its blinks.
        least, most = flags_over(desk, app_tb, "practice", 5)
        say("practice boards flag", lw.board_flag())
        say("practice flag", "green" if least.get("green", 0) > 0.2 else
            "none" if least.get("black", 0) > 0.9 else json.dumps(least))
        say("practice chequer", "none" if most.get("white", 1) < 0.05 else json.dumps(most))

        lw.press(lambda: (lw.nodes(app_lw, None, "Yellow flag") or [None])[0])
        say("boards flag", "yellow" if wait_for(lambda: lw.board_flag() == 106, 15) else lw.board_flag())
        shown = wait_for(lambda: flags_shot(desk, app_tb, "yellow")["yellow"] > 0.2, 30, 0.5)
        say("yellow shown", bool(shown))
        least, most = flags_over(desk, app_tb, "yellow-held", 5)
        say("yellow held", "yes" if least.get("yellow", 0) > 0.2 and most.get("white", 1) < 0.05 else
            json.dumps([least, most]))

        say("timer page", "chosen" if lw.choose_page(app_lw, "Timer") else "missing")
        desk.key(timing, "Escape")
        lw.say_run_state("stopped")
        close_display(desk, display_window)
        say("exit", end_of(desk, 180))
        say("server gone", wait_for(desk.server_gone, 10) is not None)
    finally:
        say("sanitizer", sanitizer(desk.output()))
        desk.stop_all()


ROADS = {"follow": ["first", "follow"], "close": ["first", "close"], "layout": ["first", "layout"]}
STEPS = {"first": lw.first_start, "follow": follow, "close": close, "layout": layout}

if __name__ == "__main__":
    lw.run_road(ROADS, STEPS, os.path.abspath(__file__), 560)
