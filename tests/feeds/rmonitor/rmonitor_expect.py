#!/usr/bin/python3
"""What a reader that mirrors a recorded RMonitor session should end up with, worked out from the
records as rmonitor.py parses them. One fact a line:

  COMP <transponder>\t<number>\t<first>\t<last>\t<regid>   the last $A of each car ($A's registration
                                                          number and names; regid as CRC-16/MCRF4XX
                                                          of "first last", "-", the registration number)
  TRANSPONDERS <number>...     every transponder any $A gave
  TRACK <name>\t<length>       the last $E pair; the length without "." and blanks
  FLAGS <type>...              the flag events of the flag changes of $F: Red 107, Yellow 106,
                               Finish 104 while a run goes on, Green 100 after a red or yellow one
  LAST <transponder>\t<laps>\t<ms>  the passings ($J) of each car and its last lap as the difference
                               of its last two totals
  PLACE <regid>\t<position>\t<laps>  the last $G of each car that gives laps (a $G without a lap
                               count places a car of a run not under way), in position order

Usage: rmonitor_expect.py FILE
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rmonitor  # noqa: E402


def crc16_mcrf4xx(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def ms(text):
    if not text:
        return 0
    hours, minutes, rest = text.split(":")
    seconds, _, fraction = rest.partition(".")
    return ((int(hours) * 60 + int(minutes)) * 60 + int(seconds)) * 1000 + int((fraction + "000")[:3])


def main(path):
    with open(path, "rb") as f:
        lines = rmonitor.split_records(f.read(), strict_crlf=False)
    competitors = {}
    track = ["", ""]
    flags = []
    previous = None
    running = False
    totals = {}
    transponders = set()
    places = {}
    for line in lines:
        if not line:
            continue
        record = rmonitor.parse_line(line)
        if record is None:
            continue
        tag = record["tag"]
        if tag == "$A":
            competitors[record["regid"]] = record
            transponders.add(int(record["transponder"]))
        elif tag == "$E" and record["item"] == "TRACKNAME":
            track[0] = record["value"]
        elif tag == "$E" and record["item"] == "TRACKLENGTH":
            track[1] = record["value"].replace(".", "").replace(" ", "")
        elif tag == "$G" and record["laps"]:
            places[record["regid"]] = (int(record["position"]), int(record["laps"]))
        elif tag == "$J":
            totals.setdefault(record["regid"], []).append(ms(record["total_time"]))
            running = True
        elif tag == "$F":
            flag = record["flag"].strip()
            if flag != previous:
                if flag == "Red":
                    flags.append(107)
                elif flag == "Yellow":
                    flags.append(106)
                elif flag == "Finish" and running:
                    flags.append(104)
                elif flag == "Green" and previous in ("Red", "Yellow"):
                    flags.append(100)
                if flag in ("Green", "Finish"):
                    running = True
                elif not flag:
                    running = False
            previous = flag
    for regid, record in sorted(competitors.items()):
        name = record["first"] + " " + record["last"]
        print("COMP %s\t%s\t%s\t%s\t%d-%s" % (record["transponder"], record["number"], record["first"],
                                            record["last"], crc16_mcrf4xx(name.encode("utf-8")), regid))
    print("TRANSPONDERS " + " ".join(str(t) for t in sorted(transponders)))
    print("TRACK %s\t%s" % (track[0], track[1]))
    print("FLAGS " + " ".join(str(f) for f in flags))
    for regid, times in sorted(totals.items()):
        if regid in competitors and len(times) > 1:
            times = sorted(set(times))
            print("LAST %s\t%d\t%d" % (competitors[regid]["transponder"], len(times), times[-1] - times[-2]))
    for regid, (position, laps) in sorted(places.items(), key=lambda item: item[1][0]):
        print("PLACE %s\t%d\t%d" % (regid, position, laps))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
