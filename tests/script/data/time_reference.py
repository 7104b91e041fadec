# Times in a time zone, from Python's datetime and zoneinfo. Usage:
#   time_reference.py <zone>   with one request per line on stdin:
#   local <epoch ms>           -> "YYYY-MM-DD hh:mm:ss<TAB>YYYY-MM-DD hh:mm:ss:zzz" (wall clock)
#   epoch <YYYY-MM-DD hh:mm:ss> -> epoch milliseconds of that wall-clock time
#                                  (the later one, standard time, where the clock goes back)
#   clock <ms>                 -> the duration as "(mm:)ss:zzz", "X(mm:)ss:zzz" and
#                                 "hh:mm:ss:zzz" (hours past 24), tab-separated
# One answer line per request.
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

zone = ZoneInfo(sys.argv[1])
epoch = datetime(1970, 1, 1, tzinfo=timezone.utc)

for line in sys.stdin:
    kind, _, value = line.rstrip("\n").partition(" ")
    if kind == "local":
        ms = int(value)
        wall = (epoch + timedelta(milliseconds=ms)).astimezone(zone)
        text = wall.strftime("%Y-%m-%d %H:%M:%S")
        print("%s\t%s:%03d" % (text, text, wall.microsecond // 1000))
    elif kind == "epoch":
        wall = datetime.strptime(value, "%Y-%m-%d %H:%M:%S").replace(tzinfo=zone, fold=1)
        print((wall - epoch) // timedelta(milliseconds=1))
    elif kind == "clock":
        d = timedelta(milliseconds=int(value))
        hours, rest = divmod(d, timedelta(hours=1))
        minutes, rest = divmod(rest, timedelta(minutes=1))
        seconds, rest = divmod(rest, timedelta(seconds=1))
        millis = rest // timedelta(milliseconds=1)
        short = ("%02d:" % minutes if minutes else "") + "%02d:%03d" % (seconds, millis)
        trimmed = short[1:] if short.startswith("0") else short
        print("%s\t%s\t%02d:%02d:%02d:%03d" % (short, trimmed, hours, minutes, seconds, millis))
    else:
        print("unknown request")
