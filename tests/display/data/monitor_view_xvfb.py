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
import signal
import subprocess
import sys
import time

root, source, build, artefacts = sys.argv[1:5]
tests = os.path.join(source, "tests")
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")
home = os.path.join(root, "home")
start = os.path.join(root, "start")
processes = []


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


for folder in (home, start, os.path.join(root, "config"), os.path.join(root, "lock")):
    os.makedirs(folder, exist_ok=True)
write_settings(os.path.join(home, "lapwright", "settings", "monitor.bin"),
               [("autoStart", "TRUE"), ("address", "127.0.0.1"), ("displayClientStatus", "TRUE"),
                ("panel1", 0), ("panel2", 0), ("panel3", 0), ("panel4", 0), ("panel5", 4),
                ("secondaryDisplay", "TRUE")])
# Lapwright's first start: English, a simulator decoder and its web server on.
subprocess.run([os.path.join(build, "timing", "LapwrightStartSettings"),
                os.path.join(source, "resources", "config", "decoders.conf"),
                os.path.join(start, "settings", "translator.bin"), "web-server"], check=True,
               capture_output=True)

number_read, number_write = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(number_write), "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
                        pass_fds=(number_write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                        start_new_session=True)
processes.append(xvfb)
os.close(number_write)
number = os.read(number_read, 32).decode().strip()
display = ":" + number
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
    """Tesseract's reading of the window as one line of digits and colons, brought to some 100
    pixels high: the stretched digits of the remaining panel read best so."""
    shot = os.path.join(artefacts, name + ".png")
    clean = os.path.join(root, name + "-digits.png")
    x("xdotool", "windowraise", window)
    x("import", "-window", window, shot)
    subprocess.run(["convert", shot, "-colorspace", "Gray", "-negate", "-resize", "x100", "-threshold", "50%",
                    "-bordercolor", "white", "-border", "20", clean], capture_output=True)
    done = subprocess.run(["tesseract", clean, "stdout", "--psm", "7", "-c", "tessedit_char_whitelist=0123456789:"],
                          capture_output=True, text=True)
    return done.stdout.strip().replace(" ", "")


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
    say("lapwright running before", port_open(8080))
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
    say("lapwright web server", bool(wait_for(lambda: port_open(8080), 120, 0.5)))

    # No run under way: the remaining panel shows the time of day, this minute or the last.
    def panel():
        seen["text"] = read_digits(window, "monitor-view-connected")
        now = time.time()
        minutes = {time.strftime("%H:%M", time.localtime(now - back)) for back in (0, 60)}
        return seen["text"] in minutes
    say("wrapped panel shown", bool(window) and bool(wait_for(panel, 60, 1)))
    say("read", repr(seen["text"]))
    say("trackboard still running", trackboard.poll() is None)
finally:
    for process in reversed(processes):
        stop(process)
say("sanitizer", "report" if SANITIZER.search(logs()) else "none")
say("done", "monitor view")
