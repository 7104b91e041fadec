# Reads an event database with Python's own sqlite3: every row of "results" (its uid, start and
# the bytes of its "data", as stored: a blob, or Base64 text) and every row of "log" (datetime and
# the Base64 event text as stored). Prints one JSON object; the bytes go out in Base64.
import base64
import binascii
import json
import sqlite3
import sys


def raw(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if value is None:
        return b""
    try:
        return base64.b64decode(value, validate=True)
    except (binascii.Error, ValueError):
        return str(value).encode("utf-8")


def main(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
    results = db.execute("SELECT uid, start, data FROM results ORDER BY rowid").fetchall()
    log = db.execute("SELECT datetime, event FROM log ORDER BY rowid").fetchall()
    print(json.dumps({
        "results": [{"uid": uid, "start": str(start), "data": base64.b64encode(raw(data)).decode("ascii")}
                    for uid, start, data in results],
        "log": [{"datetime": when, "event": text} for when, text in log],
    }))


if __name__ == "__main__":
    main(sys.argv[1])
