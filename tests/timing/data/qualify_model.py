# The qualifying starting orders of a group computed from the participant tables alone, beside
# the orders the timing program stored, decoded from the event database with Python's sqlite3.
#
#   qualify_model.py orders PARTICIPANTS EVENT GROUP
#       {"model": {subgroup: [uid, ...]}, "stored": {subgroup: [uid, ...]}, "so": {...}}
#       The model: rental rows (table "fixed") first, then competitor rows whose transponders no
#       collected row holds yet; rows without first name and surname are left out. With a
#       qualifying size q and n collected rows there are (n - 1) / q + 1 groups named "1", "2",
#       ...; a single group is none, and the order then holds everyone under the empty subgroup.
#       A group's order holds the rows whose qualify text is empty or the group's name.
#   qualify_model.py blocks SIZE N UID...
#       {uid: group}: the by-result groups of the run's order (UIDs best first) for N collected
#       competitors: the block size N when N <= SIZE (all together when SIZE is 0), else the
#       largest (N + 1) / k <= SIZE, k = 2, 3, ...
import base64
import json
import sqlite3
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError("cut at %d" % self.at)
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return int.from_bytes(self.take(2), "big")

    def u32(self):
        return int.from_bytes(self.take(4), "big")

    def line(self):
        end = self.data.index(b"\n", self.at)
        text = self.data[self.at:end].decode("utf-8")
        self.at = end + 1
        return text

    def text(self):
        return self.take(self.u16()).decode("utf-8")

    # A value: its type, sign, and payload (numbers big-endian, texts UTF-8).
    def value(self):
        kind = self.u8()
        negative = self.u8()
        payload = self.take(self.u32())
        if kind in (1, 16):
            number = int.from_bytes(payload, "big")
            return -number if negative else number
        if kind == 3:
            return payload.hex()
        return payload.decode("utf-8", "replace")


def read_header(data):
    reader = Reader(data)
    names = []
    for _ in range(reader.u16()):
        reader.value()
        reader.take(2)
        reader.line()  # caption
        names.append(reader.line())
        reader.line()  # format
        reader.line()  # display text
        for _ in range(reader.u32()):
            reader.text()
        reader.take(4)
    return names


def read_rows(names, data):
    reader = Reader(data)
    rows = []
    for _ in range(reader.u32()):
        values = [reader.value() for _ in range(reader.u16())]
        rows.append(dict(zip(names, values)))
    return rows


def read_so(data):
    reader = Reader(data)
    so = {"freePractise": reader.u8() != 0, "qualifyUid": reader.u32(), "practise": reader.u32(),
          "qualify": reader.u32(), "heat": reader.u32(), "qualified": reader.u32(),
          "prevHeatAsSO": reader.u8() != 0, "finalsAllways": reader.u8() != 0}
    so["heats"] = [reader.u32() for _ in range(reader.u16())]
    so["preFinals"] = [reader.u32() for _ in range(reader.u16())]
    count = reader.u8()
    so["finals"] = list(reader.take(count))
    so["secondChange"] = list(reader.take(count))
    if reader.at != len(data):
        raise ValueError("bytes after the record")
    return so


def blob(text):
    if text is None:
        return b""
    return text if isinstance(text, bytes) else base64.b64decode(text)


def collect(participants, group):
    db = sqlite3.connect("file:%s?mode=ro" % participants, uri=True)
    rows = []
    for source, table in ((4, "fixed"), (1, "competitors")):
        query = ("SELECT uid, ifnull(firstname, ''), ifnull(surname, ''), ifnull(transponder_1, ''), "
                 "ifnull(transponder_2, ''), ifnull(qualify, '') FROM %s WHERE racinggroup = ? ORDER BY rowid" % table)
        for uid, first, last, t1, t2, qualify in db.execute(query, (group,)):
            rows.append({"source": source, "uid": uid, "named": bool(first or last), "t": (t1, t2),
                         "qualify": qualify})
    taken = set()
    out = []
    for row in rows:
        codes = [int(t) for t in row["t"] if t not in ("", "0")]
        if row["source"] == 1 and any(code in taken for code in codes):
            continue
        if not row["named"]:
            continue
        out.append(row)
        if row["source"] == 1:
            taken.update(codes)
    return out


def orders(participants, event, group):
    db = sqlite3.connect("file:%s?mode=ro" % event, uri=True)
    (so_text,) = db.execute("SELECT so FROM groups WHERE name = ?", (group,)).fetchone()
    so = read_so(blob(so_text))
    rows = collect(participants, group)
    n, size = len(rows), so["qualify"]
    groups = (n - 1) // size + 1 if n and size else 0
    names = [str(k + 1) for k in range(groups)] if groups > 1 else [""]
    model = {}
    for name in names:
        model[name] = ["%d:%d" % (row["source"], row["uid"]) for row in rows if not name or not row["qualify"] or row["qualify"] == name]
    stored = {}
    for heat, columns, data in db.execute(
            "SELECT ifnull(heat, ''), columns, data FROM startingorders WHERE type = 1 AND racinggroup = ? "
            "AND NOT ifnull(fixed, 0)", (group,)):
        stored[heat] = ["%d:%d" % (int(row["datasource"]), int(row["uid"]))
                        for row in read_rows(read_header(blob(columns)), blob(data))]
    return {"model": model, "stored": stored, "so": so}


def blocks(size, n, uids):
    if size == 0 or n <= size:
        block = n
    else:
        k = 2
        while (n + 1) // k > size:
            k += 1
        block = (n + 1) // k
    return {uid: str(i // block + 1 if block else 1) for i, uid in enumerate(uids)}


def main(argv):
    if argv[1] == "orders":
        print(json.dumps(orders(argv[2], argv[3], argv[4]), sort_keys=True))
    elif argv[1] == "blocks":
        print(json.dumps(blocks(int(argv[2]), int(argv[3]), argv[4:]), sort_keys=True))


if __name__ == "__main__":
    main(sys.argv)
