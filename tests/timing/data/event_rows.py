# Reads events in their stream form with Python alone, most significant byte first: type u16,
# flag post u8, time, reserved, value and recorded time u64, then the competitor number (u16
# length and UTF-8 bytes); the CRC16 of the writer's whole buffer up to an event closes it
# (binascii.crc_hqx, as log_check.py computes the system's CRC).
#   event_rows.py log DB      the "log" table's rows, in time order
#   event_rows.py command HEX the data of an "add events" command: a u32 count, then events
# Prints one JSON document.
import base64
import binascii
import json
import sqlite3
import sys


def system_crc(message):
    if len(message) < 2:
        return None
    return binascii.crc_hqx(message[:-2], 0x1D0F) ^ int.from_bytes(message[-2:], "big")


def fields(data, at):
    def u(offset, size):
        return int.from_bytes(data[at + offset:at + offset + size], "big")
    length = u(35, 2)
    return {
        "type": u(0, 2),
        "time": u(3, 8),
        "value": u(19, 8),
        "recorded": u(27, 8),
        "number": data[at + 37:at + 37 + length].decode("utf-8"),
    }


def log_rows(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    rows = db.execute("SELECT datetime, laptime, event FROM log ORDER BY datetime, rowid").fetchall()
    out = []
    for when, lap, text in rows:
        event = base64.b64decode(text, validate=True)
        row = fields(event, 0)
        row["datetime"] = when
        row["laptime"] = lap
        row["crc"] = system_crc(event[:-2]) == int.from_bytes(event[-2:], "big")
        row["hex"] = event.hex()
        out.append(row)
    return out


def command(data):
    count = int.from_bytes(data[0:4], "big")
    events, at = [], 4
    while at < len(data):
        # The event ends where the CRC of the buffer so far follows it.
        end = next((e for e in range(at + 43, len(data) - 1)
                    if system_crc(data[:e]) == int.from_bytes(data[e:e + 2], "big")), None)
        if end is None:
            break
        event = fields(data, at)
        event["crc"] = True
        events.append(event)
        at = end + 2
    return {"count": count, "events": events, "rest": len(data) - at}


if __name__ == "__main__":
    if sys.argv[1] == "log":
        print(json.dumps(log_rows(sys.argv[2])))
    else:
        print(json.dumps(command(bytes.fromhex(sys.argv[2]))))
