#!/usr/bin/python3
# The timing and the display program as scripts/run trackboard starts them from the test build, on
# an X server of their own, one control key in both. The display starts its window and its client
# by itself; the run is on a private D-Bus session bus with Qt's accessibility bridge on, so
# the display window's panels are read through AT-SPI (python3-pyatspi). Without the key nothing changes and nothing reaches the timing program; headless
# chromium logged in on the display's 8081 picks "Flags and top-4 drivers" for the third panel,
# which restarts the client: a new link to 8080, and the display window closes and opens again
# with that panel (found by its accessible name, the panel's class) and keeps it as "panel3";
# a logged-in page's event(11, '23') ends as a passing of 23 in the timing program's event log,
# read with the sqlite3 command-line tool. Prints one finding per line ("name value"); every wait
# polls its condition with a generous bound.
#
# Usage: trackboard_pair.py TESTFOLDER SOURCEFOLDER BUILDFOLDER KEY
import base64
import json
import os
import subprocess
import sys

import pair_kit
from pair_kit import application, link_port, nodes, say

root, source, build, key = sys.argv[1:5]
tests = os.path.join(source, "tests")
user = os.path.join(root, "home", "lapwright")
event_db = os.path.join(user, "events", "Event")
monitor_bin = os.path.join(user, "settings", "monitor.bin")
# The class of the "Flags and top-4 drivers" panel, its accessible name.
PANEL = "CWidgetTopOrFlags"


def wait_for(test, seconds, pause=0.2):
    return pair_kit.wait_for(test, seconds, pause, each=pair_kit.pump)


def panel3():
    done = subprocess.run(["/usr/bin/python3", os.path.join(tests, "timing", "data", "settings_dump.py"), "file",
                           monitor_bin], capture_output=True, text=True)
    try:
        return json.loads(done.stdout)["settings"].get("panel3", ["none", ""])[1]
    except (ValueError, KeyError):
        return None


def passings_of(number):
    """The passings (type 11) of the competitor number in the event log, as sqlite3 reads them."""
    if not os.path.exists(event_db):
        return 0
    done = subprocess.run(["sqlite3", "-readonly", event_db, "SELECT event FROM log ORDER BY rowid"],
                          capture_output=True, text=True)
    count = 0
    for line in done.stdout.split("\n"):
        if not line.strip():
            continue
        # Type (16 bits), a flag byte, four 64-bit times, then the competitor number (16-bit
        # length and its bytes); big-endian.
        event = base64.b64decode(line.strip())
        length = int.from_bytes(event[35:37], "big")
        if int.from_bytes(event[0:2], "big") == 11 and event[37:37 + length] == number.encode():
            count += 1
    return count


def curl(*arguments):
    done = subprocess.run(["curl", "-s", "--max-time", "20"] + list(arguments), capture_output=True, text=True)
    return done.stdout


def browser(mode):
    done = subprocess.run(["/usr/bin/node", os.path.join(tests, "display", "data", "pair_browser.js"), mode, key],
                          capture_output=True, text=True, timeout=90)
    return done.stdout


process = pair_kit.start_run(source, root, pair_kit.run_env(root, tests, build), "trackboard")


def output():
    return pair_kit.run_output(root)


try:
    found = wait_for(lambda: pair_kit.run_started(process, root), 240)
    if not found or found == "ended":
        say("printed", "no")
        sys.exit(0)
    display, trackboard = found[0], int(found[2])
    say("printed", "yes")

    def x(*command):
        done = subprocess.run(list(command), env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                              timeout=30)
        return done.stdout.strip() if done.returncode == 0 else ""

    def display_window():
        return x("xdotool", "search", "--onlyvisible", "--name", "^Monitor View$").split("\n")[0]

    first = wait_for(display_window, 90)
    say("display window", "shown" if first else "missing")
    before = wait_for(lambda: link_port(trackboard, 8080), 60, 0.5)
    say("link up", bool(before))
    say("config server", wait_for(lambda: curl("http://127.0.0.1:8081/?cmd=status"), 30, 0.5))
    panel_before = panel3()
    say("panel3 before", panel_before)
    app = application(trackboard)
    say("trackboard accessible", bool(app))
    say("panel shown before", bool(app) and bool(nodes(app, None, PANEL)))

    # Without the key the form's post changes nothing.
    curl("--data-urlencode", "action=settings", "--data-urlencode", "panel=14", "http://127.0.0.1:8081/config.script")
    say("panel3 kept", panel3() == panel_before)

    panel_out = browser("panel")
    for line in panel_out.split("\n"):
        if line:
            say("panel browser", line)
    say("display window reopened", bool(wait_for(lambda: display_window() not in ("", first), 60, 0.5)))
    after = wait_for(lambda: link_port(trackboard, 8080) not in (0, before), 60, 0.5)
    say("client restarted", bool(after))
    say("panel3 after", panel3())
    say("panel shown after", bool(app) and bool(wait_for(lambda: nodes(app, None, PANEL), 30, 0.5)))
    # Without the key the event page queues nothing: had it, its passing would reach the log
    # before the logged-in page's, which is waited for below.
    say("plain event answer", curl("-X", "POST", "http://127.0.0.1:8081/web/ev.script").strip())

    event_out = browser("event")
    for line in event_out.split("\n"):
        if line:
            say("event browser", line)
    say("passings of 23", wait_for(lambda: passings_of("23"), 60, 0.5) or 0)
    say("key in log", key in output())
    say("sanitizer", "report" if pair_kit.SANITIZER.search(output()) else "none")
finally:
    pair_kit.stop(process, 15)
say("done", "pair")
