#!/usr/bin/env python3
# Epoch counts of UTC calendar times, from Python's own calendar: each line of the input file
# "Y M D h m s ms" gives "MS SECONDS", both negative before 1970.
import datetime
import sys

utc = datetime.timezone.utc
epoch = datetime.datetime(1970, 1, 1, tzinfo=utc)
for line in open(sys.argv[1]):
    y, mo, d, h, mi, s, ms = map(int, line.split())
    since = datetime.datetime(y, mo, d, h, mi, s, ms * 1000, tzinfo=utc) - epoch
    print("%d %d" % (since // datetime.timedelta(milliseconds=1), since // datetime.timedelta(seconds=1)))
