#!/usr/bin/python3
# The display window of the real program on an X server of its own: Trackboard starts with
# "autoStart", the remaining panel (in its connection wrapper) in panel5, "displayClientStatus"
# and the address 127.0.0.1, while no Lapwright runs. Tesseract reads the connection panel off a
# screenshot of "Monitor View"; then Lapwright starts with its web server on, and the wrapped panel
# (the time of day between runs) shows in its place. Prints one finding per line ("name value"); every wait polls its condition
# with a generous bound.
#
# Usage: monitor_view_xvfb.py TESTFOLDER SOURCEFOLDER BUILDFOLDER ARTEFACTFOLDER
import os
import re
import subprocess
import sys
import time

import pair_kit
from pair_kit import say, wait_for

root, source, build, artefacts = sys.argv[1:5]
tests = os.path.join(source, "tests")
home = os.path.join(root, "home")
pair_kit.make_folders(root)
pair_kit.write_settings(os.path.join(home, "lapwright", "settings", "monitor.bin"),
                        [("autoStart", "TRUE"), ("address", "127.0.0.1"), ("displayClientStatus", "TRUE"),
                         ("panel1", 0), ("panel2", 0), ("panel3", 0), ("panel4", 0), ("panel5", 4),
                         ("secondaryDisplay", "TRUE")])
pair_kit.first_start_settings(source, build, root)
desk = pair_kit.Desk(root, tests, "1280x720x24")
x, launch = desk.x, desk.launch


def read_window(window, name):
    """Tesseract's readings of the window, light text on black made black on white, at a few
    scales: the condensed text pictures lose a dot at one scale or another."""
    shot = os.path.join(artefacts, name + ".png")
    clean = os.path.join(root, name + "-clean.png")
    # Without a window manager Lapwright's window may lie over it, and a covered part reads back
    # black: raise it first.
    x("xdotool", "windowraise", window)
    x("import", "-window", window, shot)
    readings = []
    for scale in (50, 200, 300, 400):
        subprocess.run(["convert", shot, "-colorspace", "Gray", "-negate", "-resize", "%d%%" % scale, "-threshold",
                        "50%", "-bordercolor", "white", "-border", "20", clean], capture_output=True)
        done = subprocess.run(["tesseract", clean, "stdout", "--psm", "6", "-c",
                               "tessedit_char_whitelist=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789:."],
                              capture_output=True, text=True)
        readings.append(done.stdout.replace(" ", ""))
    return "\n".join(readings)


def read_digits(window, name):
    """Tesseract's readings of the window as one line of digits and colons, brought to a few
    heights: the stretched digits of the remaining panel read at one height or another, and the
    narrow colon is sometimes lost."""
    shot = os.path.join(artefacts, name + ".png")
    clean = os.path.join(root, name + "-digits.png")
    x("xdotool", "windowraise", window)
    x("import", "-window", window, shot)
    readings = []
    for height in (50, 70, 100, 150):
        subprocess.run(["convert", shot, "-colorspace", "Gray", "-negate", "-resize", "x%d" % height, "-threshold",
                        "50%", "-bordercolor", "white", "-border", "20", clean], capture_output=True)
        done = subprocess.run(["tesseract", clean, "stdout", "--psm", "7", "-c",
                               "tessedit_char_whitelist=0123456789:"], capture_output=True, text=True)
        readings.append(done.stdout.strip().replace(" ", ""))
    return readings


try:
    say("x server", "up" if wait_for(lambda: x("xdpyinfo"), 30) else "down")
    say("lapwright running before", pair_kit.port_open(8080))
    trackboard = launch(os.path.join(build, "display", "Trackboard"), "trackboard.log")
    window = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Monitor View$").split("\n")[0], 90)
    say("monitor view shown", bool(window))
    # One screen: "secondaryDisplay" leaves the window at its own size where the window system
    # puts it.
    info = x("xwininfo", "-id", window) if window else ""
    size = re.search(r"Width: (\d+)\s+Height: (\d+)", info)
    say("one screen size", "%sx%s" % size.groups() if size else "none")
    # The wrapper shows the connection panel within its first check (500 ms).
    seen = {"text": ""}

    def connecting():
        seen["text"] = read_window(window, "monitor-view-connecting")
        return "Connecting..." in seen["text"] and "Server:127.0.0.1" in seen["text"]
    say("reads connecting", bool(window) and bool(wait_for(connecting, 30, 1)))
    if "Connecting" not in seen["text"]:
        say("read", repr(seen["text"]))
    lapwright = launch(os.path.join(build, "timing", "Lapwright"), "lapwright.log")
    say("lapwright web server", bool(wait_for(lambda: pair_kit.port_open(8080), 120, 0.5)))

    # No run under way: the remaining panel shows the time of day, this minute or the last.
    def panel():
        readings = read_digits(window, "monitor-view-connected")
        seen["text"] = " ".join(readings)
        now = time.time()
        minutes = {time.strftime("%H:%M", time.localtime(now - back)) for back in (0, 60)}
        # Either with its colon or with the colon lost, never another time.
        return any(reading in minutes or reading in {m.replace(":", "") for m in minutes} for reading in readings)
    say("wrapped panel shown", bool(window) and bool(wait_for(panel, 60, 1)))
    say("read", repr(seen["text"]))
    say("trackboard still running", trackboard.poll() is None)
finally:
    desk.stop_all()
say("sanitizer", "report" if pair_kit.SANITIZER.search(pair_kit.logs(root)) else "none")
say("done", "monitor view")
