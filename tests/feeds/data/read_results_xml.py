#!/usr/bin/python3
# Reads a results document with ElementTree and checks its attributes against values worked
# out here from the saved runs' fixture (results_runs.txt). Prints "ok", or one line per
# mismatch.
#   read_results_xml.py <fixture> <document>
import re
import sys
import xml.etree.ElementTree as ET

problems = []


def check(what, expected, got):
    if expected != got:
        problems.append("%s: expected %r, got %r" % (what, expected, got))


def unescape(text):
    return re.sub(r"\\u([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)


def xml_allowed(text):
    return "".join(c for c in text if c in "\t\n\r" or ord(c) >= 0x20)


def read_fixture(path):
    runs = []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        f = [unescape(x) for x in line.split("|")]
        if f[0] == "run":
            runs.append({"name": f[1], "type": int(f[2]), "typeName": f[3], "heat": f[4],
                         "group": f[5], "track": f[6], "length": f[7], "karts": []})
        else:
            laps = [int(x) for x in f[9].split(",")] if f[9] else []
            lead = [int(x) for x in f[10].split(",")] if f[10] else []
            runs[-1]["karts"].append({"no": f[1], "first": f[2], "last": f[3], "team": f[4],
                                      "cls": f[5], "t1": f[6], "t2": f[7], "status": int(f[8]),
                                      "laps": laps, "lead": lead})
    return runs


# Two decimals, each digit cut off rather than rounded.
def truncated(value):
    whole = int(value)
    rest = value - whole
    text = str(whole) + "."
    for _ in range(2):
        product = rest * 10
        digit = min(9, max(0, int(product)))
        text += str(digit)
        rest = product - digit
    return text


def speed(metres, ms):
    if metres <= 0 or ms == 0:
        return "0"
    return truncated(metres / ms * 3600)


# "[mm:]ss.zzz" (an optional "-" in front) back to milliseconds.
def millis(text):
    m = re.fullmatch(r"(-?)(?:(\d\d):)?(\d\d)\.(\d\d\d)", text)
    if not m:
        problems.append("not a time difference: %r" % text)
        return None
    ms = int(m.group(2) or 0) * 60000 + int(m.group(3)) * 1000 + int(m.group(4))
    return -ms if m.group(1) else ms


def lap_text(ms):
    return "%02d:%02d.%03d" % (ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def best_of(kart):
    return min(kart["laps"]) if kart["laps"] else 0


runs = read_fixture(sys.argv[1])
root = ET.parse(sys.argv[2]).getroot()
check("root", "UPLOAD", root.tag)
event = root.find("EVENT")
check("TrackName", runs[0]["track"], event.get("TrackName"))
check("TrackLength", truncated(int(runs[0]["length"]) / 1000), event.get("TrackLength"))

# Groups in case-blind order, each named by the first spelling met.
groups = {}
for run in runs:
    key = run["group"].lower()
    groups.setdefault(key, {"name": run["group"], "runs": []})["runs"].append(run)
elements = event.findall("GROUP")
check("group names", [groups[k]["name"] for k in sorted(groups)], [g.get("Name") for g in elements])

for key, element in zip(sorted(groups), elements):
    expected_runs = [r for r in groups[key]["runs"] if r["karts"]]
    run_elements = element.findall("RUN")
    check("runs of group " + key, len(expected_runs), len(run_elements))
    for run, run_element in zip(expected_runs, run_elements):
        name = run["typeName"] + (" " + run["heat"] if run["heat"] else "")
        check("RunName", name, run_element.get("RunName"))
        check("RunType", {0: "P", 1: "Q", 2: "R", 3: "R"}.get(run["type"], ""),
              run_element.get("RunType"))
        metres = int(run["length"])
        # Best lap first; a competitor without laps goes last.
        karts = sorted(run["karts"], key=lambda k: (best_of(k) == 0, best_of(k)))
        most = max(len(k["laps"]) for k in karts)
        results = run_element.findall("RESULT")
        check("results of " + name, len(karts), len(results))
        per_class = {}
        for pos, (kart, result) in enumerate(zip(karts, results), start=1):
            where = "%s #%s " % (name, kart["no"])
            a = result.attrib
            per_class[kart["cls"].lower()] = per_class.get(kart["cls"].lower(), 0) + 1
            check(where + "No", kart["no"], a.get("No"))
            check(where + "FirstName", xml_allowed(kart["first"]), a.get("FirstName"))
            check(where + "LastName", xml_allowed(kart["last"]), a.get("LastName"))
            display = (kart["first"].strip() + " " + kart["last"].strip()).strip() or kart["team"]
            check(where + "DisplayName", xml_allowed(display), a.get("DisplayName"))
            check(where + "Class", kart["cls"], a.get("Class"))
            check(where + "Pos", str(pos), a.get("Pos"))
            check(where + "Points", "0" if pos == 1 else str(pos), a.get("Points"))
            check(where + "Laps", str(len(kart["laps"])), a.get("Laps"))
            check(where + "PosInClass", str(per_class[kart["cls"].lower()]), a.get("PosInClass"))
            check(where + "DiffLaps", str(most - len(kart["laps"])), a.get("DiffLaps"))
            check(where + "BestSpd", speed(metres, best_of(kart)), a.get("BestSpd"))
            check(where + "BestTm", lap_text(best_of(kart)), a.get("BestTm"))
            check(where + "Transponder1", kart["t1"], a.get("Transponder1"))
            if kart["t2"]:
                check(where + "Transponder2", kart["t2"], a.get("Transponder2"))
            elif "Transponder2" in a:
                problems.append(where + "has a Transponder2 attribute without a transponder")
            status = {113: "4", 121: "2", 122: "1", 123: "3", 124: "4"}.get(kart["status"], "1")
            check(where + "Status", status, a.get("Status"))
            fails = run["type"] == 1 and kart["status"] in (113, 121, 122, 124)
            check(where + "Qualified", "0" if fails else "1", a.get("Qualified"))
            laps = result.findall("LAP")
            check(where + "laps", len(kart["laps"]), len(laps))
            leader = karts[0]["laps"]
            for i, (ms, lap) in enumerate(zip(kart["laps"], laps)):
                lw = where + "lap %d " % (i + 1)
                la = lap.attrib
                check(lw + "Lap", str(i + 1), la.get("Lap"))
                check(lw + "LeadLap", str(kart["lead"][i] if i < len(kart["lead"]) else 0),
                      la.get("LeadLap"))
                check(lw + "Laptime", lap_text(ms), la.get("Laptime"))
                check(lw + "Speed", speed(metres, ms), la.get("Speed"))
                check(lw + "DiffTime", ms - (leader[i] if i < len(leader) else 0),
                      millis(la.get("DiffTime")))
                check(lw + "GapTime", ms - kart["laps"][i - 1] if i else 0,
                      millis(la.get("GapTime")))

print("\n".join(problems) if problems else "ok")
