# Reads the competition-format records of an event database with Python's own sqlite3 and
# decodes them from their byte forms, written out here field by field (every number most
# significant byte first). Prints one JSON object:
#   "groups":  per row of "groups" in rowid order, its name, its "so" record (every field, or
#              {"read": false, "error": ...}) and its "heatpoints" table (header and rows);
#   "orders":  per row of "startingorders" in rowid order, its key columns as stored, the header
#              decoded from "columns" (names, captions, value types, flags) and the rows from
#              "data" as [name, type, value] cells;
#   "runTypes": the run types of the "runTypes" row of "resultsettings", in order, every field.
# Byte columns may be stored as blobs or as their Base64 text; both are read.
import base64
import binascii
import json
import sqlite3
import struct
import sys


class Short(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def left(self):
        return len(self.data) - self.at

    def take(self, n):
        if self.at + n > len(self.data):
            raise Short("short at byte %d: %d wanted, %d left" % (self.at, n, self.left()))
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def text16(self):
        return self.take(self.u16()).decode("utf-8")

    def line(self):
        end = self.data.find(b"\n", self.at)
        if end < 0:
            raise Short("no line end after byte %d" % self.at)
        text = self.data[self.at:end].decode("utf-8")
        self.at = end + 1
        return text


def raw(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if value is None:
        return b""
    try:
        return base64.b64decode(value, validate=True)
    except (binascii.Error, ValueError):
        return str(value).encode("utf-8")


# ---- Starting-order settings: flags and sizes, two id lists, the finals and second chances ----

def settings(data):
    if not data:
        return {"read": False, "error": "empty"}
    r = Reader(data)
    try:
        out = {"freePractise": r.u8() == 1, "qualifyUid": r.u32(), "practise": r.u32(), "qualify": r.u32(),
               "heat": r.u32(), "qualified": r.u32(), "prevHeatAsSO": r.u8() == 1, "finalsAllways": r.u8() == 1}
        out["heats"] = [r.u32() for _ in range(r.u16())]
        out["preFinals"] = [r.u32() for _ in range(r.u16())]
        finals = r.u8()
        out["finals"] = list(r.take(finals))
        out["secondChange"] = list(r.take(finals))
        out["rest"] = r.left()
        out["read"] = finals > 0
        return out
    except Short as fault:
        return {"read": False, "error": str(fault)}


# ---- Typed values, rows and row sets ----

NUMBERS = {1, 6, 7, 9, 11, 12, 16}
TEXTS = {2, 4, 5, 8, 10, 17, 20}


def value(r):
    kind = r.u8()
    negative = r.u8() != 0
    payload = r.take(r.u32())
    if kind in NUMBERS:
        number = int.from_bytes(payload, "big")
        shown = -number if negative else number
    elif kind == 0:
        shown = len(payload) > 0 and payload[0] != 0
    elif kind in TEXTS:
        shown = payload.decode("utf-8", "replace")
    else:
        shown = payload.hex()
    return kind, shown


def header(data):
    r = Reader(data)
    columns = []
    for _ in range(r.u16()):
        kind, _ = value(r)
        column = {"type": kind, "alignment": r.u8(), "emphasis": r.u8(), "caption": r.line(), "name": r.line(),
                  "format": r.line(), "displayText": r.line()}
        column["extraTexts"] = [r.text16() for _ in range(r.u32())]
        column["hidden"], column["editable"], column["required"] = (r.u8() != 0 for _ in range(3))
        column["color"] = r.u8()
        columns.append(column)
    return columns, r


def rows(r, names):
    out = []
    for _ in range(r.u32()):
        cells = [value(r) for _ in range(r.u16())]
        out.append([[names[i] if i < len(names) else "", kind, shown] for i, (kind, shown) in enumerate(cells)])
    return out


def order(columns_bytes, data_bytes):
    try:
        columns, _ = header(columns_bytes)
        names = [c["name"] for c in columns]
        r = Reader(data_bytes)
        return {"read": True, "header": columns, "rows": rows(r, names), "rest": r.left()}
    except (Short, UnicodeDecodeError) as fault:
        return {"read": False, "error": str(fault)}


def heat_points(data):
    if not data:
        return {"read": False, "error": "empty"}
    try:
        columns, r = header(data)
        return {"read": True, "header": [c["name"] for c in columns],
                "rows": rows(r, [c["name"] for c in columns]), "rest": r.left()}
    except (Short, UnicodeDecodeError) as fault:
        return {"read": False, "error": str(fault)}


# ---- Run types: a version mark, codes, the length, flags, the name, auto start and change ----

def run_types(data):
    r = Reader(data)
    out = []
    try:
        while r.left() > 0:
            version = 0
            if r.left() >= 4 and struct.unpack(">I", r.data[r.at:r.at + 4])[0] == 0xF00F:
                r.take(4)
                first = r.u8()
                version = first if first < 0x80 else int.from_bytes(r.take(first - 0x80), "big")
            t = {"version": version}
            for name in ("type", "sorting", "durationType", "scoringMode", "timingMethod"):
                t[name] = r.u8()
            t["defaultValue"] = r.u32()
            for name in ("stopCountingAfterFinnish", "acceptPreparedOnly", "countRemainingUp"):
                t[name] = r.u8() != 0
            t["name"] = r.text16()
            t["autoStart"], t["autoStop"] = r.u8() != 0, r.u8() != 0
            if version:
                t["autoChangeEnabled"] = r.u8() != 0
                t["autoChangeMinutes"], t["autoChangeBeforeSeconds"], t["autoChangeAfterSeconds"] = \
                    r.u16(), r.u16(), r.u16()
            out.append(t)
    except (Short, UnicodeDecodeError) as fault:
        out.append({"error": str(fault)})
    return out


def main(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
    groups = [{"name": name, "so": settings(raw(so)), "heatpoints": heat_points(raw(points))}
              for name, so, points in db.execute("SELECT name, so, heatpoints FROM groups ORDER BY rowid")]
    orders = []
    for typename, kind, fixed, group, heat, columns, data in db.execute(
            "SELECT typename, type, fixed, racinggroup, heat, columns, data FROM startingorders ORDER BY rowid"):
        entry = {"typename": typename, "type": kind, "fixed": fixed, "racinggroup": group, "heat": heat}
        entry.update(order(raw(columns), raw(data)))
        orders.append(entry)
    stored = db.execute("SELECT value FROM resultsettings WHERE type = 'runTypes'").fetchall()
    types = run_types(raw(stored[0][0])) if stored else None
    print(json.dumps({"groups": groups, "orders": orders, "runTypes": types}))


if __name__ == "__main__":
    main(sys.argv[1])
