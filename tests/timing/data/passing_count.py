# Counts, with Python's own sqlite3, the start/finish passings per transponder in the "log" table
# of an event database: rows of type 11 at location 7 (timeline) and timeline 0. The event is the
# Base64 text of its stream form: type (16 bits), flag byte, four 64-bit times, the competitor
# number (16-bit length and its bytes), then the decoder's type, location, timeline and loop id
# (a byte each) and the passing number (32 bits), then the transponder (64 bits), all big-endian.
# Prints one JSON object: the rows, the passings by transponder (decimal text), and their times
# (the event's first time, epoch milliseconds) in row order; and "running": the passings after
# the first START (type 400) while the run is running, that is not between a PAUSE (402) and the
# next START, nor after a STOP (401): the ones a run counts as laps.
import base64
import json
import sqlite3
import sys


def main(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
    rows = db.execute("SELECT datetime, event FROM log ORDER BY rowid").fetchall()
    counts = {}
    times = {}
    running = {}
    state = None
    for _, text in rows:
        event = base64.b64decode(text, validate=True)
        kind = int.from_bytes(event[0:2], "big")
        if kind in (400, 401, 402):
            state = {400: "running", 401: "stopped", 402: "paused"}[kind]
            continue
        if kind != 11:
            continue
        at = 35 + 2 + int.from_bytes(event[35:37], "big")
        location, timeline = event[at + 1], event[at + 2]
        transponder = int.from_bytes(event[at + 8:at + 16], "big")
        if location == 7 and timeline == 0:
            counts[str(transponder)] = counts.get(str(transponder), 0) + 1
            times.setdefault(str(transponder), []).append(int.from_bytes(event[3:11], "big"))
            if state == "running":
                running[str(transponder)] = running.get(str(transponder), 0) + 1
    print(json.dumps({"rows": len(rows), "passings": counts, "times": times, "running": running}))


if __name__ == "__main__":
    main(sys.argv[1])
