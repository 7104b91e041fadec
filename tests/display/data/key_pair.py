#!/usr/bin/python3
# The timing and the display program as scripts/run trackboard starts them from the test build, on
# an X server of their own, the display with a key other than the timing program's. The display
# must follow the race all the same (its own copy of the race, read on its 8081 page, is the
# timing program's), keep its link (no reconnect loop), say on its screen that the key was
# refused (read through AT-SPI, python3-pyatspi), and leave the timing program idle. Prints one
# finding per line ("name value"); every wait polls its condition with a generous bound.
#
# Usage: key_pair.py TESTFOLDER SOURCEFOLDER BUILDFOLDER
import os
import subprocess
import sys
import time

import pair_kit
from pair_kit import application, link_port, nodes, say

root, source, build = sys.argv[1:4]
tests = os.path.join(source, "tests")
REFUSED = "Remote control key refused: read only"


def wait_for(test, seconds, pause=0.2):
    return pair_kit.wait_for(test, seconds, pause, each=pair_kit.pump)


def curl(url):
    done = subprocess.run(["curl", "-s", "--max-time", "20", url], capture_output=True, text=True)
    return done.stdout.strip()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


process = pair_kit.start_run(source, root, pair_kit.run_env(root, tests, build), "trackboard")
try:
    found = wait_for(lambda: pair_kit.run_started(process, root), 240)
    if not found or found == "ended":
        say("printed", "no")
        sys.exit(0)
    display, lapwright, trackboard = found[0], int(found[1]), int(found[2])
    say("printed", "yes")

    def x(*command):
        done = subprocess.run(list(command), env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                              timeout=30)
        return done.stdout.strip() if done.returncode == 0 else ""

    shown = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Monitor View$"), 90)
    say("display window", "shown" if shown else "missing")
    # The same page on both: the race number and the race time of each program's race state.
    timing = wait_for(lambda: curl("http://127.0.0.1:8080/web/race.script"), 60, 0.5)
    say("timing race", bool(timing))
    same = wait_for(lambda: curl("http://127.0.0.1:8081/web/race.script") == curl("http://127.0.0.1:8080/web/race.script")
                    and timing, 60, 0.5)
    say("display follows", bool(same))
    port = wait_for(lambda: link_port(trackboard, 8080), 60, 0.5)
    # One link that stays: a reconnect would open another port.
    time.sleep(6)
    say("link kept", bool(port) and link_port(trackboard, 8080) == port)
    say("status", curl("http://127.0.0.1:8081/?cmd=status"))
    app = application(trackboard)
    say("trackboard accessible", bool(app))
    notice = bool(app) and wait_for(lambda: nodes(app, None, REFUSED), 30, 0.5)
    say("refusal shown", bool(notice))
    x("import", "-window", "root", os.path.join(root, "refused.png"))
    before = cpu_seconds(lapwright)
    time.sleep(10)
    say("lapwright below half a core", (cpu_seconds(lapwright) - before) / 10 < 0.5)
    say("sanitizer", "report" if pair_kit.SANITIZER.search(pair_kit.run_output(root)) else "none")
finally:
    pair_kit.stop(process, 15)
say("done", "pair")
