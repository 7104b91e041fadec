#!/usr/bin/python3
# The display program as scripts/run trackboard starts it, beside the timing program it starts
# first (both from the test build, on an X server of their own). Run on a private D-Bus session
# bus with Qt's accessibility bridge on: "Running" is found and pressed through AT-SPI
# (python3-pyatspi), as a screen reader presses it. Prints one finding per line ("name value");
# every wait polls its condition with a generous bound.
#
# Usage: trackboard_xvfb.py TESTFOLDER SOURCEFOLDER BUILDFOLDER ARTEFACTFOLDER
import os
import re
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

root, source, build, artefacts = sys.argv[1:5]
tests = os.path.join(source, "tests")
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")


def say(name, value):
    print(name, value, flush=True)


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(test, seconds, pause=0.2):
    end = time.time() + seconds
    while True:
        pump()
        try:
            value = test()
        except Exception:
            value = None
        if value:
            return value
        if time.time() >= end:
            return None
        time.sleep(pause)


def nodes(node, role=None, name=None):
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
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
    return wait_for(find, 60)


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Press", "Toggle", "Click"):
        if wanted in names:
            return action.doAction(names.index(wanted))
    return action.doAction(0)


def tcp_link(pid, port):
    """Whether the process holds an established TCP connection to 127.0.0.1:port."""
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
                return True
    return False


def dump_settings(path):
    done = subprocess.run(["/usr/bin/python3", os.path.join(tests, "timing", "data", "settings_dump.py"), "file", path],
                          capture_output=True, text=True)
    return done.stdout


out_path = os.path.join(root, "run.log")
env = dict(os.environ)
for name in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
    env.pop(name, None)
env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
           LAPWRIGHT_LOCK_DIR=os.path.join(root, "lock"), LW_BUILD_DIR=build, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
           ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:strict_string_checks=1:suppressions="
                        + os.path.join(tests, "timing", "data", "asan_gui.supp"),
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
with open(out_path, "w") as out:
    process = subprocess.Popen(["/bin/sh", os.path.join(source, "scripts", "run"), "trackboard"], env=env,
                               stdout=out, stderr=subprocess.STDOUT, start_new_session=True)


def output():
    with open(out_path, errors="replace") as out:
        return out.read()


def stop_all():
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(15)
        except (OSError, subprocess.TimeoutExpired):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass
            process.wait()


def printed():
    text = output()
    if process.poll() is not None:
        return "ended"
    found = [re.search(pattern, text, re.M) for pattern in
             (r"^Display: (:\d+)$", r"^Lapwright process id: (\d+)$", r"^Trackboard process id: (\d+)$")]
    return all(found) and [m.group(1) for m in found]


try:
    found = wait_for(printed, 240)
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
    say("link up", bool(wait_for(lambda: tcp_link(trackboard, 8080), 60, 0.5)))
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
    say("sanitizer", "report" if SANITIZER.search(output()) else "none")
finally:
    stop_all()
say("done", "trackboard")
