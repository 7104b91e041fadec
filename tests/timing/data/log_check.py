# Reads the "log" table of an event database with Python's own sqlite3 and checks every row's
# event: the Base64 text decoded, its type taken from its first two bytes, and its CRC16 checked
# with binascii.crc_hqx. For M of two bytes or more, the system's CRC (register 0xFFFF, no zero
# bytes appended) is crc_hqx(M[:-2], 0x1D0F) ^ (the last two bytes of M, big-endian); the stored
# CRC is the system's CRC of everything before it. Prints one JSON object.
import base64
import binascii
import json
import sqlite3
import sys


def system_crc(message):
    return binascii.crc_hqx(message[:-2], 0x1D0F) ^ int.from_bytes(message[-2:], "big")


def main(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    rows = db.execute("SELECT datetime, typeof(datetime), event FROM log ORDER BY rowid").fetchall()
    times, kinds, types, crc_ok = [], set(), [], 0
    for when, kind, text in rows:
        times.append(when)
        kinds.add(kind)
        event = base64.b64decode(text, validate=True)
        types.append(int.from_bytes(event[0:2], "big"))
        body, stored = event[:-2], int.from_bytes(event[-2:], "big")
        if len(body) >= 2 and system_crc(body) == stored:
            crc_ok += 1
    print(json.dumps({
        "rows": len(rows),
        "ordered": all(a <= b for a, b in zip(times, times[1:])),
        "kinds": sorted(kinds),
        "types": types,
        "crcOk": crc_ok,
    }))


if __name__ == "__main__":
    main(sys.argv[1])
