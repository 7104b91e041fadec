#!/usr/bin/python3
# The display program as scripts/run trackboard starts it, beside the timing program it starts
# first (both from the test build, on an X server of their own). Run on a private D-Bus session
# bus with Qt's accessibility bridge on: "Running" is found and pressed through AT-SPI
# (python3-pyatspi), as a screen reader presses it. Prints one finding per line ("name value");
# every wait polls its condition with a generous bound.
#
# Usage: trackboard_xvfb.py TESTFOLDER SOURCEFOLDER BUILDFOLDER ARTEFACTFOLDER
import os
import subprocess
import sys

import pyatspi

import pair_kit
from pair_kit import application, nodes, say

root, source, build, artefacts = sys.argv[1:5]
tests = os.path.join(source, "tests")


def wait_for(test, seconds, pause=0.2):
    return pair_kit.wait_for(test, seconds, pause, each=pair_kit.pump)


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Press", "Toggle", "Click"):
        if wanted in names:
            return action.doAction(names.index(wanted))
    return action.doAction(0)


def dump_settings(path):
    done = subprocess.run(["/usr/bin/python3", os.path.join(tests, "timing", "data", "settings_dump.py"), "file", path],
                          capture_output=True, text=True)
    return done.stdout


process = pair_kit.start_run(source, root, pair_kit.run_env(root, tests, build), "trackboard")


def output():
    return pair_kit.run_output(root)


try:
    found = wait_for(lambda: pair_kit.run_started(process, root), 240)
    if not found or found == "ended":
        say("printed", "no")
        sys.exit(0)
    display, lapwright, trackboard = found[0], int(found[1]), int(found[2])
    say("printed", "yes")
    say("screenshot command", "Screenshot: import -display %s -window root shot.png" % display in output())

    def x(*command):
        done = subprocess.run(list(command), env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                              timeout=30)
        return done.stdout.strip() if done.returncode == 0 else ""

    def window(name):
        return wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name).split("\n")[0], 90)

    xvfb = int(x("pgrep", "-x", "-P", str(process.pid), "Xvfb") or 0)
    say("x server", "own" if xvfb else "none")
    board = window("Lapwright - Trackboard")
    say("trackboard window", "shown" if board else "missing")
    timing = window("Timing Application")
    say("lapwright window", "shown" if timing else "missing")

    app = application(trackboard)
    say("trackboard accessible", bool(app))
    running = wait_for(lambda: (nodes(app, "radio button", "Running") or [None])[0], 30, 0.5) if app else None
    if running:
        press(running)
    say("running pressed", bool(running) and bool(wait_for(
        lambda: running.getState().contains(pyatspi.STATE_CHECKED), 10, 0.2)))
    say("link up", bool(wait_for(lambda: pair_kit.link_port(trackboard, 8080), 60, 0.5)))
    # A label showing a picture is an image to a screen reader.
    status = wait_for(lambda: nodes(app, None, "Connected"), 60, 0.5) if app else None
    say("status connected", bool(status))
    shot = os.path.join(artefacts, "trackboard-running.png")

    def painted():
        # Without a window manager the timing program's window may lie over the board, and a
        # covered part reads back black: raise the board and take it again until it shows.
        if board:
            x("xdotool", "windowraise", board)
        x("import", "-window", board or "root", shot)
        return os.path.exists(shot) and x("convert", shot, "-format", "%[fx:maxima]", "info:") not in ("", "0")
    say("screenshot", bool(wait_for(painted, 20, 0.5)))

    closed = subprocess.run(["/usr/bin/python3", os.path.join(tests, "timing", "data", "close_window.py"), board],
                            env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).returncode
    say("close", closed)
    try:
        code = process.wait(60)
    except subprocess.TimeoutExpired:
        code = None
    say("exit", code)
    say("lapwright gone", not os.path.exists("/proc/%d" % lapwright) or
        open("/proc/%d/stat" % lapwright).read().split(") ")[1][0] == "Z")
    say("server gone", xvfb != 0 and not os.path.exists("/proc/%d" % xvfb))
    saved = dump_settings(os.path.join(root, "home", "lapwright", "settings", "monitor.bin"))
    say("address kept", '"address": ["str", "localhost"]' in saved)
    say("sanitizer", "report" if pair_kit.SANITIZER.search(output()) else "none")
finally:
    pair_kit.stop(process, 15)
say("done", "trackboard")
