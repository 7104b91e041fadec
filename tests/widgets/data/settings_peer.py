# An independent reader and writer of settings files: PyQt5's own data stream at version 12.
#   settings_peer.py read FILE   prints one line per entry, sorted: key kind value (see line())
#   settings_peer.py write FILE  writes the fixed settings of written() with writeQVariantHash
import struct
import sys

from PyQt5.QtCore import QByteArray, QDataStream, QFile, QIODevice, QVariant


def line(key, value):
    # Keys and texts as UTF-8 hex, doubles as their IEEE bits, so nothing depends on formatting.
    k = key.encode("utf-8").hex()
    if value is None:
        return "%s none -" % k
    if isinstance(value, bool):
        return "%s bool %d" % (k, int(value))
    if isinstance(value, int):
        return "%s int %d" % (k, value)
    if isinstance(value, float):
        return "%s float %s" % (k, struct.pack(">d", value).hex())
    if isinstance(value, str):
        return "%s str %s" % (k, value.encode("utf-8").hex() or "-")
    if isinstance(value, QByteArray):
        return "%s bytes %s" % (k, bytes(value).hex() or "-")
    if isinstance(value, list):
        return "%s list %s" % (k, ",".join(str(v).encode("utf-8").hex() for v in value) or "-")
    return "%s other %s" % (k, type(value).__name__)


def written():
    return {
        "locale": "fi",
        "fontSize": 14,
        "big": 2**40,
        "negative": -7,
        "ratio": 0.1,
        "enableSimpleMode": True,
        "hideFlags": False,
        "trackName": "Ämmälä – 速い 🏁",
        "splitter": QByteArray(b"\x00\x01\xff\x80\x00"),
        "empty": "",
        "neverWritten": QVariant(),
        "recent": ["a", "b"],
    }


def main():
    mode, path = sys.argv[1], sys.argv[2]
    f = QFile(path)
    if mode == "read":
        if not f.open(QIODevice.ReadOnly):
            print("cannot open")
            return 1
        stream = QDataStream(f)
        stream.setVersion(QDataStream.Qt_4_6)
        settings = stream.readQVariantHash()
        for text in sorted(line(k, v) for k, v in settings.items()):
            print(text)
        print("status %d %d" % (stream.status(), int(stream.atEnd())))
        return 0
    if not f.open(QIODevice.WriteOnly):
        return 1
    stream = QDataStream(f)
    stream.setVersion(QDataStream.Qt_4_6)
    stream.writeQVariantHash(written())
    f.close()
    return 0


sys.exit(main())
