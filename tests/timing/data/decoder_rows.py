# Reads the "log" table of an event database with Python's own sqlite3 and prints, as one JSON
# array, each row's event: its type, the decoder's type, location and timeline, the transponder
# and the event's first time. The event is the Base64 text of its stream form: type (16 bits),
# flag byte, four 64-bit times, the competitor number (16-bit length and its bytes), the decoder's
# type, location, timeline and loop id (a byte each), the passing number (32 bits), then the
# transponder (64 bits), all big-endian.
import base64
import json
import sqlite3
import sys


def main(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
    out = []
    for (text,) in db.execute("SELECT event FROM log ORDER BY rowid"):
        event = base64.b64decode(text, validate=True)
        at = 35 + 2 + int.from_bytes(event[35:37], "big")
        out.append({
            "type": int.from_bytes(event[0:2], "big"),
            "time": int.from_bytes(event[3:11], "big"),
            "decoder": event[at],
            "location": event[at + 1],
            "timeline": event[at + 2],
            "transponder": int.from_bytes(event[at + 8:at + 16], "big"),
        })
    print(json.dumps(out))


if __name__ == "__main__":
    main(sys.argv[1])
