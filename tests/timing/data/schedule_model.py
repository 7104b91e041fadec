# The schedule's recompute: rows ordered by day (empty is day 0), start and duration; within one
# day every row but the first starts where the row before ends; runs are numbered 1, 2, ... in
# that order and other events keep their number (none here). Input: "day,start,duration,pause;"
# per row, start in minutes of the day. Prints "no/day/hh:mm/duration" per row, joined by blanks.
import sys


def main(text):
    rows = []
    for part in text.split(";"):
        if not part:
            continue
        day, start, duration, pause = part.split(",")
        rows.append({"day": day, "start": int(start), "duration": int(duration), "pause": pause == "1"})
    rows.sort(key=lambda r: (int(r["day"] or 0), r["start"], r["duration"]))
    counter = 1
    for i, row in enumerate(rows):
        if i > 0 and int(row["day"] or 0) == int(rows[i - 1]["day"] or 0):
            row["start"] = rows[i - 1]["start"] + rows[i - 1]["duration"]
        row["no"] = ""
        if not row["pause"]:
            row["no"] = str(counter)
            counter += 1
    print(" ".join("%s/%s/%02d:%02d/%d" % (r["no"], r["day"], r["start"] // 60, r["start"] % 60, r["duration"])
                   for r in rows))


if __name__ == "__main__":
    main(sys.argv[1])
