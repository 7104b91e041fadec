# The heat orders and the heat-points table of one group computed from the runs' finishing
# orders alone, beside what the timing program stored, decoded with format_records.py.
#
#   heats_model.py EVENT SCENARIO
#       SCENARIO (JSON): {"group", "heat", "qualified", "notice",
#                         "qualify": {"mode", "order": [uid, ...]},
#                         "heats": [{"name", "mode", "order": [uid, ...]}, ...]}
#       orders best first, every uid a competitor-table row (data source 1).
#       Prints {"model": {"names", "orders", "table"}, "stored": {"orders", "table"}}:
#       "orders" maps a heat name to [[uid, grid], ...], "table" is [[uid, [heat cells], total,
#       qualify, pos], ...] best first.
#
# The model: heats pair sections of half a heat size (A-B, A-C, B-C for three) when the field
# (at most "qualified" of the qualifying run) is larger than a heat. The i-th qualifier is in
# section 'A' + i mod s, s the number of sections. Heat points score every heat with its own
# model: "Karting" (0) the place, 0 for a winner not first in the list, one behind the largest
# heat for an absentee; "Boat racing" (2) 400 * 0.75^(P-1) rounded, nothing for an absentee.
# The qualifying score is the place where low scores win, else n - place + 1. With grouping
# noticed a competitor gets no cell for a heat it did not run or whose name lacks its section.
import json
import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import format_records  # noqa: E402


def heat_names(count, heat, qualified):
    field = min(count, qualified)
    half = heat // 2
    if half >= 1 and heat < field:
        sections = max(2, (field - 1) // half + 1)
        letters = [chr(ord("A") + k) for k in range(sections)]
        return ["%s-%s" % (letters[a], letters[b]) for a in range(sections) for b in range(a + 1, sections)]
    return []


def low_better(mode):
    return mode == 0 or mode > 7


def score(mode, position, place, m, absent):
    if mode == 0:
        if absent:
            return m + 1
        return 0 if position == 1 and place != 0 else position
    if mode == 2:
        if absent:
            return 0
        return int(400 * 0.75 ** (position - 1) + 0.5)
    raise ValueError("mode %d not modelled" % mode)


def model(s):
    qualifiers = s["qualify"]["order"][:s["qualified"]]
    names = heat_names(len(s["qualify"]["order"]), s["heat"], s["qualified"])
    sections = len({c for name in names for c in name if c.isalpha()})
    half = {uid: (chr(ord("A") + i % sections) if names else "") for i, uid in enumerate(qualifiers)}
    orders = {}
    for name in names or [""]:
        members = [uid for uid in qualifiers if not name or half[uid] in name]
        orders[name] = [[uid, grid + 1] for grid, uid in enumerate(members)]

    heats = s["heats"]
    m = max(len(h["order"]) for h in heats) if heats else 0
    qualify_place = {uid: i + 1 for i, uid in enumerate(s["qualify"]["order"])}
    n = len(qualify_place)
    low = low_better(s["qualify"]["mode"])
    uids = sorted({uid for h in heats for uid in h["order"]})
    notice = s["notice"] and names and not names[0].isdigit()
    table = []
    if not heats:
        rows = len(qualifiers)
        for i, uid in enumerate(qualifiers):
            q = i + 1 if low else rows - i
            table.append([uid, [], q, q])
    for uid in uids:
        L = qualify_place.get(uid, len(uids) + 1)
        q = L if low else (0 if L > n else n - L + 1)
        cells, total = [], 0
        for h in heats:
            absent = uid not in h["order"]
            if notice and (absent or (half.get(uid, "") and half[uid] not in h["name"])):
                cells.append("")
                continue
            place = m if absent else h["order"].index(uid)
            points = 0 if absent and not low_better(h["mode"]) else score(h["mode"], place + 1, place, m, absent)
            cells.append(str(points))
            total += points
        table.append([uid, cells, total, q])
    table.sort(key=lambda row: (row[2], row[3]), reverse=not low)
    for pos, row in enumerate(table):
        row.append(pos + 1)
    return {"names": names, "orders": orders, "table": table}


def number(value):
    return int(value) if str(value).lstrip("-").isdigit() else value


def stored(path, group, heat_count):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
    orders = {}
    for heat, columns, data in db.execute(
            "SELECT ifnull(heat, ''), columns, data FROM startingorders WHERE type = 2 AND racinggroup = ? "
            "ORDER BY rowid", (group,)):
        decoded = format_records.order(format_records.raw(columns), format_records.raw(data))
        rows = [{name: shown for name, _, shown in row} for row in decoded.get("rows", [])]
        orders[heat] = [[number(r["uid"]), number(r["grid"])] for r in rows]
    table = []
    for (points,) in db.execute("SELECT heatpoints FROM groups WHERE name = ?", (group,)):
        decoded = format_records.heat_points(format_records.raw(points))
        for row in decoded.get("rows", []):
            cells = {name: shown for name, _, shown in row}
            table.append([number(cells["uid"]), [str(cells["heat_%d" % j]) for j in range(heat_count)],
                          number(cells["total"]), number(cells["qualify"]), number(cells["pos"])])
    return {"orders": orders, "table": table}


def main(path, scenario_text):
    scenario = json.loads(scenario_text)
    print(json.dumps({"model": model(scenario),
                      "stored": stored(path, scenario["group"], len(scenario["heats"]))}))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
