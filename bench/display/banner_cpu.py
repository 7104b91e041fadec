#!/usr/bin/python3
# Trackboard's CPU time over a minute with "Scrolling sponsors with clock" alone in its display
# window (two sponsor pictures, the logo, the clock), beside the same with no panel: offscreen,
# a home folder of its own, the client pointed at 127.0.0.1 with no timing program there. CPU
# from /proc/<pid>/stat (user + system) over 60 s after 10 s of start-up. Trackboard's
# configuration server takes port 8081: run it under the fixed-port lock.
#
# Usage: flock /tmp/lw-fixedports.lock /usr/bin/python3 bench/display/banner_cpu.py BUILDFOLDER
import os
import shutil
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
from PyQt5.QtGui import QColor, QGuiApplication, QImage

# The settings writer of the real-pair test scripts.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "display", "data"))
from pair_kit import write_settings

build = os.path.abspath(sys.argv[1])
app = QGuiApplication(sys.argv[:1])
ticks = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / float(ticks)


def measure(panel):
    root = tempfile.mkdtemp(prefix="lw_bannercpu_")
    try:
        home = os.path.join(root, "home")
        start = os.path.join(root, "start")
        os.makedirs(start)
        sponsors = os.path.join(home, "lapwright", "sponsors")
        os.makedirs(sponsors)
        for name, colour, size in (("a.png", "#c81e1e", (400, 120)), ("b.png", "#143cc8", (180, 180))):
            image = QImage(size[0], size[1], QImage.Format_RGB32)
            image.fill(QColor(colour))
            image.save(os.path.join(sponsors, name))
        write_settings(os.path.join(home, "lapwright", "settings", "monitor.bin"),
                       [("autoStart", "TRUE"), ("address", "127.0.0.1"), ("displayClientStatus", "FALSE"),
                        ("panel1", panel), ("panel2", 0), ("panel3", 0), ("panel4", 0), ("panel5", 0)])
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(root, "config"), QT_QPA_PLATFORM="offscreen")
        process = subprocess.Popen([os.path.join(build, "display", "Trackboard")], cwd=start, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(10)
            before, at = cpu_seconds(process.pid), time.time()
            time.sleep(60)
            after, until = cpu_seconds(process.pid), time.time()
            return 100.0 * (after - before) / (until - at)
        finally:
            process.terminate()
            process.wait(20)
    finally:
        shutil.rmtree(root, ignore_errors=True)


for name, panel in (("scrolling sponsors with clock", 9), ("no panel", 0)):
    print("%s: %.2f %% of one core" % (name, measure(panel)), flush=True)
