# Writes events into the "log" table of an event database with Python's own sqlite3, each in the
# system's event stream form (most significant byte first) with its CRC16, Base64 encoded as the
# event log keeps it. Reads a JSON list of events from standard input; each one an object with
# "type", "time" and optionally "value", "flagPost", "number", "transponder", "location", "competitor"
# (an object: "number", "surname", "transponder"), "note", "laptime" (the log's lap time
# column) and "badCrc" (a CRC that does not match). The CRC is as log_check.py checks it: for M
# of two bytes or more, crc_hqx(M[:-2], 0x1D0F) ^ (the last two bytes of M, big-endian).
import base64
import binascii
import json
import sqlite3
import struct
import sys

# The competitor's texts in the order of the stream form; the first entry is the data source.
TEXTS = ["uid", "regid", "transponder_1", "transponder_2", "idcard", "comp_license", "entrant_license",
         "number", "firstname", "surname", "nationality", "birdthday", "club", "team", "chassis", "engine",
         "email", "fee", "registered", "briefing", "regdate", "visitcount", "information", "classname",
         "qualify", "heat", "racinggroup", "idtyres", "idchassis", "idengines"]


def text(value):
    data = value.encode("ascii")
    return struct.pack(">H", len(data)) + data


def system_crc(message):
    if len(message) < 2:
        raise ValueError("too short")
    return binascii.crc_hqx(message[:-2], 0x1D0F) ^ int.from_bytes(message[-2:], "big")


def competitor(who):
    if not who:
        return b"\x00"
    values = {"uid": who.get("number", ""), "number": who.get("number", ""),
              "transponder_1": str(who.get("transponder", "")), "surname": who.get("surname", "")}
    out = b"\x01" + struct.pack(">I", len(TEXTS) + 1) + text("1")
    for name in TEXTS:
        out += text(values.get(name, ""))
    return out


def event_form(e):
    transponder = e.get("transponder", 0)
    body = struct.pack(">HBQQQQ", e["type"], e.get("flagPost", 0), e["time"], 0, e.get("value", 0), e["time"])
    body += text(e.get("number", ""))
    body += struct.pack(">BBBBI", 0, e.get("location", 0), e.get("timeline", 0), 0, 0)
    body += struct.pack(">Q", transponder)
    if transponder:
        body += struct.pack(">HHB", 0, 0, 0)
    body += competitor(e.get("competitor"))
    body += text(e.get("note", ""))
    crc = system_crc(body)
    if e.get("badCrc"):
        crc ^= 0x5A5A
    return body + struct.pack(">H", crc)


def main(path):
    events = json.load(sys.stdin)
    db = sqlite3.connect(path, timeout=30)
    with db:
        for e in events:
            db.execute("INSERT INTO log (datetime, event, laptime) VALUES (?, ?, ?)",
                       (e["time"], base64.b64encode(event_form(e)).decode("ascii"), e.get("laptime", 0)))
    db.close()


if __name__ == "__main__":
    main(sys.argv[1])
