# Reads the "log" table of an event database with Python's own sqlite3 and decodes every row's
# event by its stream layout (big-endian): type (2 bytes), flag (1), four 64-bit times, the
# competitor number (16-bit length and UTF-8), the decoder information (type, location,
# timeline, loop id: one byte each; passing number: 4), the passing's transponder (8) and, for a
# transponder other than 0, the two 16-bit words and the one-byte grid. The CRC16 is checked
# with binascii.crc_hqx as log_check.py does. Prints one JSON object.
import base64
import binascii
import json
import sqlite3
import sys


def system_crc(message):
    return binascii.crc_hqx(message[:-2], 0x1D0F) ^ int.from_bytes(message[-2:], "big")


def main(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    events = []
    for (text,) in db.execute("SELECT event FROM log ORDER BY rowid"):
        event = base64.b64decode(text, validate=True)
        at = 3 + 4 * 8
        length = int.from_bytes(event[at:at + 2], "big")
        at += 2 + length
        location = event[at + 1]
        at += 8
        transponder = int.from_bytes(event[at:at + 8], "big")
        at += 8
        grid = event[at + 4] if transponder != 0 else 0
        body, stored = event[:-2], int.from_bytes(event[-2:], "big")
        events.append({"type": int.from_bytes(event[0:2], "big"), "location": location,
                       "transponder": transponder, "grid": grid, "crcOk": system_crc(body) == stored})
    print(json.dumps({"events": events}))


if __name__ == "__main__":
    main(sys.argv[1])
