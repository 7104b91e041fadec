# The order of one final as the finals are laid out: a band of the ranking (what the finals
# above take, less their promoted places, is passed over) and then the best finishers of the
# pre-final. Input: one JSON object with "finals", "secondChange", "k", "ranked" and
# "promotable" (the pre-final's record count). Prints "name/pos/grid[/prefinal]" joined by
# blanks on the first line, then "prefinal" or "-", then "hidden" or "-".
import json
import sys


def main(text):
    case = json.loads(text)
    finals, second, k = case["finals"], case["secondChange"], case["k"]
    ranked, promotable = case["ranked"], case["promotable"]

    def at(values, j):
        return values[j] if j < len(values) else 0

    total, lower = 0, 0
    for j in range(k):
        total += at(finals, j) - at(second, j)
        if total != 0:
            lower = total
    upper = total + at(finals, k) - at(second, k)
    lower = max(0, min(ranked, lower))
    upper = max(0, min(ranked, upper))
    promoted = min(promotable, at(second, k))

    rows = []
    for i in range(lower, upper):
        rows.append("R%d/%d/%d" % (i + 1, i - lower + 1, len(rows) + 1))
    for m in range(promoted):
        rows.append("P%d/%d/%d/%d" % (m + 1, len(rows) + 1, len(rows) + 1, m + 1))
    print(" ".join(rows))
    print("prefinal" if at(second, k) != 0 and promoted != 0 else "-")
    print("hidden" if upper == 0 else "-")


if __name__ == "__main__":
    main(sys.argv[1])
