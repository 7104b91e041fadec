#!/usr/bin/python3
"""A scoreboard-like RMonitor client for the tests: connects to 127.0.0.1, parses every record
it receives with rmonitor.py and prints what it makes of them, one line each:

  connected              once the connection is up
  REC <tag>\t<field>...  every record, fields as parsed (text without its quotes)
  BOARD <G|H> <place>:<regid>...  the scoreboard by the last $G (race) or $H (best lap) place of
                         each car, before each CYCLE line (cars at place 0 left out)
  CYCLE <letters>        the records since the previous $F, once the next $F arrives
  ERROR <text>           a line that does not parse, or a rule the stream broke

Rules checked: every line ends CR LF; every registration number in $G, $H and $J was announced
by both $A and $COMP since the last $I (or the start of the connection); every class number in
$A and $COMP was announced by $C in the same span; after a whole cycle no two registration numbers
hold the same place, neither by their last $G nor by their last $H (a scoreboard draws from the
last record of each car, so a car that lost its place and was not told still shows the old one).

Usage: rmonitor_client.py PORT [--quiet | --no-read RCVBUF]
  --quiet: no REC lines; --no-read: connect and never read
"""

import os
import re
import signal
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rmonitor  # noqa: E402

LETTERS = {"$F": "F", "$I": "I", "$B": "B", "$INFO": "X", "$C": "C", "$COMP": "P", "$A": "A",
           "$J": "J", "$G": "G", "$H": "H", "$E": "E"}

# One cycle of the feed: heartbeat; then "no run" alone, or resets, the announcement of the
# run and every competitor, the changed race positions, the changed best-lap positions.
CYCLE = re.compile(r"^F(?:N|I*(?:BX?(?:(?:CPA)?GH)*)?(?:(?:CPA)?J?G)*(?:(?:CPA)?J?H)*)$")


def out(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class Checker:
    def __init__(self, quiet):
        self.quiet = quiet
        self.cycle = None
        self.classes = set()
        self.by_a = set()
        self.by_comp = set()
        # The last place of each registration number, by record tag.
        self.places = {"$G": {}, "$H": {}}

    def board(self):
        for tag in ("$G", "$H"):
            holders = {}
            for key, place in self.places[tag].items():
                if place != 0:
                    holders.setdefault(place, []).append(key)
            order = ["%d:%s" % (place, key) for place in sorted(holders) for key in sorted(holders[place])]
            out(("BOARD %s %s" % (tag[1], " ".join(order))).rstrip())
            for place in sorted(holders):
                if len(holders[place]) > 1:
                    out("ERROR place %d of %s held by %s" % (place, tag, ", ".join(sorted(holders[place]))))

    def line(self, line):
        tag = line.split(",", 1)[0]
        try:
            record = rmonitor.parse_line(line)
        except rmonitor.ParseError as error:
            out("ERROR %s" % error)
            return
        if record is None:
            fields = [text for text, _ in rmonitor.split_fields(line)[1:]]
        else:
            names = [name for name, _ in rmonitor.LAYOUTS[tag]]
            fields = [record[name] for name in names if name in record] + record["extra"]
        if not self.quiet:
            out("REC " + "\t".join([tag] + fields))
        letter = LETTERS.get(tag, "U")
        if tag == "$B" and record is not None and "description" not in record:
            letter = "N"
        if letter == "F":
            if self.cycle is not None:
                # The board first: a reader that waits for the CYCLE line has it whole.
                self.board()
                out("CYCLE " + self.cycle)
                if not CYCLE.match(self.cycle):
                    out("ERROR records out of order: " + self.cycle)
            self.cycle = ""
        if self.cycle is None:
            out("ERROR record before the first $F: " + line)
            self.cycle = ""
        self.cycle += letter
        if record is not None:
            self.rules(record)

    def rules(self, record):
        tag = record["tag"]
        if tag == "$I":
            self.classes.clear()
            self.by_a.clear()
            self.by_comp.clear()
            for places in self.places.values():
                places.clear()
        elif tag == "$C":
            self.classes.add(record["number"])
        elif tag in ("$A", "$COMP"):
            if record["class"] not in self.classes:
                out("ERROR class %s not announced: %s" % (record["class"], record["line"]))
            (self.by_a if tag == "$A" else self.by_comp).add(record["regid"])
        elif tag in ("$G", "$H", "$J"):
            key = record["regid"]
            if key not in self.by_a or key not in self.by_comp:
                out("ERROR %s not announced: %s" % (key, record["line"]))
            if tag != "$J":
                self.places[tag][key] = int(record["position"])


def main():
    port = int(sys.argv[1])
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    if len(sys.argv) > 3 and sys.argv[2] == "--no-read":
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(sys.argv[3]))
        s.connect(("127.0.0.1", port))
        out("connected")
        while True:
            time.sleep(1)
    s = socket.create_connection(("127.0.0.1", port))
    out("connected")
    checker = Checker("--quiet" in sys.argv[2:])
    pending = b""
    while True:
        data = s.recv(65536)
        if not data:
            break
        pending += data
        while True:
            lf = pending.find(b"\n")
            if lf < 0:
                break
            raw, pending = pending[:lf + 1], pending[lf + 1:]
            try:
                (line,) = rmonitor.split_records(raw, strict_crlf=True)
            except rmonitor.ParseError as error:
                out("ERROR %s" % error)
                continue
            checker.line(line)
    out("closed")


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    main()
