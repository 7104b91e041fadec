#!/usr/bin/python3
"""An RMonitor record parser for the tests, written from the published record definitions.

A record is one line: a tag such as "$A", then comma-separated fields; text fields are in
double quotes and may hold commas; a record ends with CR LF. The parser knows $A, $COMP, $B,
$C, $E, $F, $G, $H, $I and $J and counts and skips every other tag ($L and the like).

Run as a program on recorded files:  rmonitor.py FILE...  prints the records of each type.
"""

import re
import sys

TIME = re.compile(r"^\d{2,}:\d{2}:\d{2}(\.\d{3})?$")
DATE = re.compile(r"^\d{2} [A-Z][a-z]{2} \d{2}$")
NUMBER = re.compile(r"^-?\d+$")


class ParseError(Exception):
    pass


def split_fields(line):
    """The fields of one line, each as (text, quoted)."""
    fields = []
    i = 0
    n = len(line)
    while True:
        if i < n and line[i] == '"':
            end = line.find('"', i + 1)
            if end < 0:
                raise ParseError("unterminated quote: %r" % line)
            fields.append((line[i + 1:end], True))
            i = end + 1
            if i < n and line[i] != ",":
                raise ParseError("text after a closing quote: %r" % line)
        else:
            end = line.find(",", i)
            if end < 0:
                end = n
            text = line[i:end]
            if '"' in text:
                raise ParseError("quote inside an unquoted field: %r" % line)
            fields.append((text, False))
            i = end
        if i >= n:
            return fields
        i += 1  # the comma
        if i == n:
            fields.append(("", False))
            return fields


# For each known tag: the names of its fields, and what each must look like.
# "text": anything; "num": a whole number; "num?": a number or empty; "time": hh:mm:ss[.zzz].
LAYOUTS = {
    "$A": [("regid", "text"), ("number", "text"), ("transponder", "text"), ("first", "text"),
           ("last", "text"), ("nationality", "text"), ("class", "num")],
    "$COMP": [("regid", "text"), ("number", "text"), ("class", "num"), ("first", "text"),
              ("last", "text"), ("nationality", "text"), ("additional", "text")],
    "$B": [("number", "num"), ("description", "text")],
    "$C": [("number", "num"), ("description", "text")],
    "$E": [("item", "text"), ("value", "text")],
    "$F": [("laps_to_go", "num"), ("time_to_go", "time"), ("time_of_day", "time"),
           ("race_time", "time"), ("flag", "text")],
    "$G": [("position", "num"), ("regid", "text"), ("laps", "num?"), ("total_time", "time")],
    "$H": [("position", "num"), ("regid", "text"), ("best_lap", "num"), ("best_lap_time", "time")],
    "$I": [("time_of_day", "time"), ("date", "date")],
    "$J": [("regid", "text"), ("lap_time", "time"), ("total_time", "time")],
}

# Fields a writer may leave off the end, or add after the published ones.
OPTIONAL_TAIL = {"$B": 1, "$C": 0}
EXTRA_ALLOWED = {"$COMP": 1}


class Record(dict):
    """The named fields of a record, plus tag, raw line and any extra fields."""


def check_value(kind, text, line):
    if kind == "num" and not NUMBER.match(text):
        raise ParseError("not a number: %r in %r" % (text, line))
    if kind == "num?" and text and not NUMBER.match(text):
        raise ParseError("not a number: %r in %r" % (text, line))
    if kind == "time" and not TIME.match(text):
        raise ParseError("not a time: %r in %r" % (text, line))
    if kind == "date" and not DATE.match(text):
        raise ParseError("not a date: %r in %r" % (text, line))


def parse_line(line):
    """A Record for a known tag, None for an unknown one; ParseError for a malformed line."""
    if not line.startswith("$"):
        raise ParseError("no tag: %r" % line)
    fields = split_fields(line)
    tag = fields[0][0]
    layout = LAYOUTS.get(tag)
    if layout is None:
        return None
    values = fields[1:]
    least = len(layout) - OPTIONAL_TAIL.get(tag, 0)
    most = len(layout) + EXTRA_ALLOWED.get(tag, 0)
    if not least <= len(values) <= most:
        raise ParseError("%s with %d fields: %r" % (tag, len(values), line))
    record = Record(tag=tag, line=line, extra=[v for v, _ in values[len(layout):]])
    for (name, kind), (text, quoted) in zip(layout, values):
        check_value(kind, text, line)
        record[name] = text
        record[name + "_quoted"] = quoted
    return record


def split_records(data, strict_crlf):
    """The lines of a byte stream as Latin-1 text; with strict_crlf every line must end CR LF."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    out = []
    for raw in lines:
        if raw.endswith(b"\r"):
            raw = raw[:-1]
        elif strict_crlf:
            raise ParseError("line without CR LF: %r" % raw)
        if b"\r" in raw:
            raise ParseError("stray CR: %r" % raw)
        out.append(raw.decode("latin-1"))
    return out


def parse_file(path):
    """Counts per tag (unknown tags under "unknown") of a recorded session."""
    with open(path, "rb") as f:
        data = f.read()
    counts = {}
    for line in split_records(data, strict_crlf=False):
        if not line:
            continue
        record = parse_line(line)
        key = record["tag"] if record is not None else "unknown"
        counts[key] = counts.get(key, 0) + 1
    return counts


def main(paths):
    status = 0
    for path in paths:
        try:
            counts = parse_file(path)
        except ParseError as error:
            print("ERROR %s: %s" % (path, error))
            status = 1
            continue
        print(path.rsplit("/", 1)[-1] + " " + " ".join("%s=%d" % (k, counts[k]) for k in sorted(counts)))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
