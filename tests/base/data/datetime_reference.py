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
#   epoch Y M D h m s ms -> "MS SECONDS" of that UTC time, negative before 1970
#   payload COUNT [MIN] -> hex of the count as a date payload: the shortest big-endian
#                     magnitude ("" for 0) of at least MIN bytes, or the 8-byte two's
#                     complement below 0
#   text MS        -> "yyyy-mm-dd hh:mm:ss.fff" of the epoch milliseconds in the zone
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
    elif p[0] == "epoch":
        y, mo, d, h, mi, s, ms = map(int, p[1:8])
        t = datetime.datetime(y, mo, d, h, mi, s, ms * 1000, tzinfo=utc)
        since = t - datetime.datetime(1970, 1, 1, tzinfo=utc)
        out.append("%d %d" % (since // datetime.timedelta(milliseconds=1),
                              since // datetime.timedelta(seconds=1)))
    elif p[0] == "payload":
        n = int(p[1])
        least = int(p[2]) if len(p) > 2 else 0
        out.append((n % 2**64).to_bytes(8, "big").hex() if n < 0 else
                   n.to_bytes(max(least, (n.bit_length() + 7) // 8), "big").hex())
    elif p[0] == "text":
        t = datetime.datetime(1970, 1, 1, tzinfo=utc) + datetime.timedelta(milliseconds=int(p[1]))
        out.append(t.astimezone(zone).strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (t.microsecond // 1000))
sys.stdout.write("\n".join(out) + "\n")
