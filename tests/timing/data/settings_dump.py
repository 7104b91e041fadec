# Prints a settings store as JSON, read with PyQt5's own data stream at version 12:
#   settings_dump.py file PATH     the store file ("settings/translator.bin")
#   settings_dump.py base64 PATH   a file holding the Base64 text of the store (an event's copy)
# Each key maps to [kind, value]: texts as they are, numbers as numbers, bytes as hex.
import base64
import json
import sys

from PyQt5.QtCore import QByteArray, QDataStream, QIODevice


def main():
    mode, path = sys.argv[1], sys.argv[2]
    raw = open(path, "rb").read()
    if mode == "base64":
        raw = base64.b64decode(raw, validate=True)
    data = QByteArray(raw)  # kept alive: the stream reads it in place
    stream = QDataStream(data, QIODevice.ReadOnly)
    stream.setVersion(QDataStream.Qt_4_6)
    # Entry by entry, as QHash writes them, so a failure names the entry it stopped at.
    out = {}
    count = stream.readUInt32()
    for _ in range(count):
        key = stream.readQString()
        value = stream.readQVariant()
        if stream.status() != QDataStream.Ok:
            out["?failed at"] = ["str", key]
            break
        if value is None:
            out[key] = ["none", ""]
        elif isinstance(value, bool):
            out[key] = ["bool", int(value)]
        elif isinstance(value, int):
            out[key] = ["int", value]
        elif isinstance(value, str):
            out[key] = ["str", value]
        elif isinstance(value, QByteArray):
            out[key] = ["bytes", bytes(value).hex()]
        else:
            out[key] = ["other", type(value).__name__]
    print(json.dumps({"status": stream.status(), "atEnd": stream.atEnd(), "settings": out}))
    return 0


sys.exit(main())
