#!/usr/bin/python3
# The leaders of a best-lap practice on the real pair, on an X server of their own: Lapwright with
# a simulator of five karts, its web server on and five competitors in its participants (seeded
# after a first start made the database); Trackboard with "Top-3" alone on 127.0.0.1. After some
# laps Tesseract reads the three rows off screenshots of "Monitor View", and their numbers and
# times must be Lapwright's own: its records in its order, read through websocket.script in the
# jsonRecords mode (python3-websockets), the leader's best lap as "(m:)ss:zzz" and the others'
# difference to it as "+(m:)ss:zzz". Lapwright's records are read before and after each
# screenshot and count only when they did not change in between. Screenshots are kept. Prints one
# finding per line ("name value"); every wait polls its condition with a generous bound.
#
# Usage: top_pair.py TESTFOLDER SOURCEFOLDER BUILDFOLDER ARTEFACTFOLDER KEY
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time

import pair_kit
from pair_kit import say, wait_for

root, source, build, artefacts, key = sys.argv[1:6]
tests = os.path.join(source, "tests")
sys.path.insert(0, os.path.join(tests, "timing", "data"))
import program_web  # noqa: E402

user = os.path.join(root, "home", "lapwright")
participants = os.path.join(user, "competitors", "Participants")
# The simulator's karts are transponders 1000 to 1004. Letters only in the names, none that reads
# as a digit at a row's ends: the row's number and time are told from the name by their digits.
COMPETITORS = {1000: ("12", "Anna", "Kaarna"), 1001: ("27", "Erkki", "Harju"), 1002: ("35", "Maarit", "Rautanen"),
               1003: ("48", "Henna", "Wikman"), 1004: ("63", "Veera", "Mattila")}
# A row as Tesseract reads it: the number, the name (perhaps shortened or dropped), the time.
ROW = re.compile(r"^(\d+)([A-Z]*)(\+?(?:\d+:)?\d{2}:\d{3})$")


def lap_ms(text):
    """Milliseconds of "(mm:)ss:zzz"; None for anything else."""
    match = re.match(r"^(?:(\d+):)?(\d{2}):(\d{3})$", text or "")
    if not match:
        return None
    minutes, secs, ms = match.groups()
    return (int(minutes or 0) * 60 + int(secs)) * 1000 + int(ms)


def lap_text(ms):
    """The panel's "(m:)ss:zzz": the minutes only when there are any."""
    minutes, rest = divmod(ms, 60000)
    return ("%d:" % minutes if minutes else "") + "%02d:%03d" % (rest // 1000, rest % 1000)


def expected_rows(records):
    """Lapwright's first three as the panel shows them in a best-lap run: number and best lap,
    then number and "+" the difference to the leader's best lap; None while any of the three has
    no timed lap."""
    top = records[:3]
    if len(top) < 3:
        return None
    best = [lap_ms(r["bestlaptime"]) for r in top]
    if any(not b for b in best):
        return None
    rows = [(top[0]["number"], lap_text(best[0]))]
    for record, ms in zip(top[1:], best[1:]):
        rows.append((record["number"], "+" + lap_text(max(0, ms - best[0]))))
    return rows


def seed_competitors():
    db = sqlite3.connect(participants, timeout=10)
    with db:
        for transponder, (number, first, surname) in sorted(COMPETITORS.items()):
            db.execute("INSERT INTO competitors (transponder_1, number, firstname, surname) VALUES (?, ?, ?, ?)",
                       (str(transponder), number, first, surname))
    db.close()


def has_competitors_table():
    db = sqlite3.connect("file:%s?mode=ro" % participants, uri=True, timeout=5)
    try:
        return db.execute("SELECT count(*) FROM sqlite_master WHERE name = 'competitors'").fetchone()[0] == 1
    finally:
        db.close()


def read_rows(window, name):
    """The rows of the panel as read off a screenshot: [(number, time), ...] with the raw texts."""
    from PyQt5.QtGui import QImage
    path = os.path.join(artefacts, name + ".png")
    x("xdotool", "windowraise", window)
    x("import", "-window", window, path)
    image = QImage(path)
    if image.isNull():
        return [], []
    # A row's text is some fifth of the window high at least; the footer's line is thinner.
    bands = pair_kit.ink_bands(image, image.height() // 12)
    texts = [pair_kit.read_band(root, path, image, band, "%s-row%d" % (name, i + 1)) for i, band in enumerate(bands)]
    rows = []
    for text in texts:
        match = ROW.match(text)
        rows.append((match.group(1), match.group(3)) if match else (None, text))
    return rows, texts


pair_kit.make_folders(root)
pair_kit.write_settings(os.path.join(user, "settings", "monitor.bin"),
                        [("autoStart", "TRUE"), ("address", "127.0.0.1"), ("displayClientStatus", "FALSE"),
                         ("panel1", 13), ("panel2", 0), ("panel3", 0), ("panel4", 0), ("panel5", 0)])
desk = pair_kit.Desk(root, tests, "1280x720x24")
x, launch = desk.x, desk.launch


def close(window):
    """Asks the window to close as a window manager does."""
    return subprocess.run(["/usr/bin/python3", os.path.join(tests, "timing", "data", "close_window.py"), window],
                          env=desk.env, capture_output=True, text=True).returncode == 0


try:
    say("x server", "up" if wait_for(lambda: x("xdpyinfo"), 30) else "down")
    lapwright_program = os.path.join(build, "timing", "Lapwright")

    # The first start makes the participants' database; the competitors go in while it is closed.
    first = launch(lapwright_program, "lapwright-first.log")
    timing = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Timing Application$").split("\n")[0],
                      120)
    say("first start window", "shown" if timing else "missing")
    say("participants made", bool(wait_for(has_competitors_table, 60, 0.5)))
    # A starting program refuses to close until it is done: asked again until it ends.
    say("first start closed", bool(timing) and bool(wait_for(
        lambda: close(timing) and wait_for(lambda: first.poll() is not None, 3), 90, 0)))
    say("first start exit", first.poll())
    seed_competitors()

    lapwright = launch(lapwright_program, "lapwright.log")
    say("lapwright web server", bool(wait_for(lambda: pair_kit.port_open(8080), 120, 0.5)))
    trackboard = launch(os.path.join(build, "display", "Trackboard"), "trackboard.log")
    window = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Monitor View$").split("\n")[0], 90)
    say("monitor view shown", bool(window))
    # The whole screen, as a board's window has it: without a window manager it is set here.
    x("xdotool", "windowmove", window, "0", "0")
    x("xdotool", "windowsize", window, "1280", "720")

    def size():
        found = re.search(r"Width: (\d+)\s+Height: (\d+)", x("xwininfo", "-id", window))
        return found and "%sx%s" % found.groups()
    say("monitor view size", wait_for(lambda: size() == "1280x720" and size(), 30, 0.5) or size())
    say("display linked", bool(wait_for(lambda: pair_kit.link_port(trackboard.pid, 8080), 60, 0.5)))

    chosen = pair_kit.ask_quoted({"cmd": "selectRunType", "value": "Free practise"}, key)
    say("run type", chosen)
    # The choice goes through the timing program's GUI queue: the header tells when it is taken
    # (its sorting counted from 1, best lap first).
    seen = {}

    def practice():
        seen["header"] = pair_kit.lapwright_document()["header"]
        return seen["header"]["type"] == "Free practise"
    say("practice chosen", bool(wait_for(practice, 30, 0.5)))
    say("header", json.dumps(seen.get("header")))
    say("start", program_web.ask({"cmd": "guiCommand", "value": "2"}, key))
    say("running", bool(wait_for(lambda: program_web.run_state() == "running", 30)))
    # A practice of no length has nothing left: the panel alone in the window would show the
    # chequered flag in place of the table. Ten minutes to go.
    say("length", program_web.ask({"cmd": "guiCommand", "value": "32", "number": "10"}, key))
    say("remaining", wait_for(lambda: program_web.ask({"cmd": "raceinfo"}).split("|")[1] not in ("", "0", "00:00")
                              and program_web.ask({"cmd": "raceinfo"}).split("|")[1], 30, 0.5))
    say("sorting", pair_kit.lapwright_document()["header"]["sorting"])

    # Some laps: every kart known by its number, three of them with a timed lap at least twice.
    def laps_done():
        records = pair_kit.lapwright_records()
        numbers = sorted(r["number"] for r in records)
        timed = [r for r in records if lap_ms(r["bestlaptime"]) and int(r["lap"]) >= 3]
        return numbers == sorted(n for n, _, _ in COMPETITORS.values()) and len(timed) >= 3
    say("laps driven", bool(wait_for(laps_done, 120, 1)))

    found = {"agreed": 0, "tries": 0}

    def rows_agree():
        found["tries"] += 1
        before = expected_rows(pair_kit.lapwright_records())
        shown, texts = read_rows(window, "top3-now")
        after = expected_rows(pair_kit.lapwright_records())
        found.update(expected=after, shown=shown, texts=texts)
        if before is None or before != after:
            return False
        if shown != after:
            return False
        found["agreed"] += 1
        shutil.copy(os.path.join(artefacts, "top3-now.png"), os.path.join(artefacts, "top3-%d.png" % found["agreed"]))
        # Twice, at different moments of the practice.
        if found["agreed"] < 2:
            time.sleep(5)
            return False
        return True
    say("rows equal lapwright's", bool(wait_for(rows_agree, 150, 1)))
    say("rows expected", json.dumps(found.get("expected")))
    say("rows read", json.dumps(found.get("shown")))
    say("texts read", json.dumps(found.get("texts")))
    say("tries", found["tries"])
    say("trackboard still running", trackboard.poll() is None)
    say("lapwright still running", lapwright.poll() is None)
finally:
    desk.stop_all()
say("sanitizer", "report" if pair_kit.SANITIZER.search(pair_kit.logs(root, ("trackboard.log", "lapwright.log",
                                                                               "lapwright-first.log"))) else "none")
say("done", "top three")
