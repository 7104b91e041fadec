#!/usr/bin/env python3
# Reference answers for the date-time tests, from Python's own calendar and
# time-zone code (zoneinfo reads the tz database without the C library).
# Reads one request per line from stdin, writes one answer per line:
#   zone NAME      -> the zone for the requests that follow; answers "ok"
#   utc SECONDS    -> "Y M D h m s weekday" of the UTC breakdown
#   local SECONDS  -> the same in the zone
#   tolocal Y M D h m s -> epoch seconds of that wall-clock time (the later
#                          instant where it is ambiguous or skipped: fold=1)
#   rfc SECONDS    -> the RFC 1123 / "date -R" text in the zone
#   offset SECONDS -> the zone's offset from UTC in seconds
import sys
import datetime
import zoneinfo
import email.utils

zone = zoneinfo.ZoneInfo(sys.argv[1]) if len(sys.argv) > 1 else datetime.timezone.utc
utc = datetime.timezone.utc


def fields(d):
    # isoweekday: Monday 1 .. Sunday 7; wanted Sunday 0 .. Saturday 6
    return "%d %d %d %d %d %d %d" % (d.year, d.month, d.day, d.hour, d.minute, d.second,
                                     d.isoweekday() % 7)


out = []
for line in sys.stdin:
    p = line.split()
    if not p:
        continue
    if p[0] == "zone":
        zone = zoneinfo.ZoneInfo(p[1])
        out.append("ok")
    elif p[0] == "utc":
        out.append(fields(datetime.datetime.fromtimestamp(int(p[1]), utc)))
    elif p[0] == "local":
        out.append(fields(datetime.datetime.fromtimestamp(int(p[1]), zone)))
    elif p[0] == "tolocal":
        y, mo, d, h, mi, s = map(int, p[1:7])
        dt = datetime.datetime(y, mo, d, h, mi, s, tzinfo=zone, fold=1)
        out.append("%d" % int(dt.timestamp()))
    elif p[0] == "rfc":
        out.append(email.utils.format_datetime(datetime.datetime.fromtimestamp(int(p[1]), zone)))
    elif p[0] == "offset":
        d = datetime.datetime.fromtimestamp(int(p[1]), zone)
        out.append("%d" % int(d.utcoffset().total_seconds()))
sys.stdout.write("\n".join(out) + "\n")
