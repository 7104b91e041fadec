# A model of the sub-group names of a racing group (qualifying groups, heats, finals), written
# from the rules alone, to check the timing program's generators against.
#   generators_model.py cases        prints the table of cases, one a line:
#       qualify COUNT SIZE
#       heat COUNT HEAT QUALIFIED PREV HEATS        (PREV 0/1; HEATS: entries of "heats")
#       final COUNT FINALS FIRST ALWAYS              (FINALS entries, the first of size FIRST)
#       sub TYPE FREE COUNT                          (default settings, freePractise FREE)
#   generators_model.py check FILE   reads the same lines, each followed by " N SHA256" (the number
#       of names and the sha256 of the names joined by LF, in UTF-8) and prints one JSON object:
#       the cases checked, the lines that differ from the model (with the model's first names),
#       whether every case was answered in order, and the rules' own examples the model fails.
import hashlib
import json
import sys

DEFAULT = {"qualify": 34, "heat": 34, "qualified": 9999, "finals": [34, 34]}


def letter(k):
    return chr(ord("A") + k)


def qualify_groups(count, size):
    if count == 0 or size == 0:  # size 0: no groups rather than an endless count
        return []
    names, total, k = [], 0, 0
    while total < count:
        names.append(str(k + 1))
        total += size
        k += 1
    return [] if len(names) == 1 else names


def heat_groups(count, heat, qualified, prev, heats):
    field = min(count, qualified)
    half = heat // 2
    if half >= 1 and heat < field:
        n = 2
        while n * half < field:
            n += 1
        return ["%s-%s" % (letter(a), letter(b)) for a in range(n) for b in range(a + 1, n)]
    if prev:
        return [str(k) for k in range(1, heats + 2)]
    return []


def final_groups(count, finals, always):
    if finals and (finals[0] < count or always):
        return [letter(k) for k in range(len(finals))]
    return []


def final_sizes(n, first):
    return ([first] + [34, 20])[:n]


def sub_groups(run_type, free, count):
    if run_type == 1 or (run_type == 0 and not free):
        return qualify_groups(count, DEFAULT["qualify"])
    if run_type == 2:
        return heat_groups(count, DEFAULT["heat"], DEFAULT["qualified"], False, 0)
    if run_type == 3:
        return final_groups(count, DEFAULT["finals"], False)
    return []


def cases():
    sizes = list(range(0, 41)) + [9999]
    counts = range(0, 301)
    for count in counts:
        for size in sizes:
            yield "qualify %d %d" % (count, size)
    for count in counts:
        for size in sizes:
            for qualified in (9999, 20, 0):
                yield "heat %d %d %d 0 0" % (count, size, qualified)
    # The previous heat as starting order matters only where the field fits into one heat, but
    # the model is asked everywhere it is cheap to: small fields with every size, all fields with
    # the sizes that give no pairs or few of them.
    for count in counts:
        for size in sizes if count <= 60 else [0, 1, 34, 35, 9999]:
            for heats in range(0, 4):
                yield "heat %d %d 9999 1 %d" % (count, size, heats)
    for count in counts:
        for first in list(range(0, 41)) + [255]:
            for n in range(0, 4):
                for always in (0, 1):
                    yield "final %d %d %d %d" % (count, n, first, always)
    for run_type in range(-1, 10):
        for free in (0, 1):
            for count in counts:
                yield "sub %d %d %d" % (run_type, free, count)


def model(line):
    kind, *args = line.split()
    a = [int(x) for x in args]
    if kind == "qualify":
        return qualify_groups(a[0], a[1])
    if kind == "heat":
        return heat_groups(a[0], a[1], a[2], a[3] != 0, a[4])
    if kind == "final":
        return final_groups(a[0], final_sizes(a[1], a[2]), a[3] != 0)
    if kind == "sub":
        return sub_groups(a[0], a[1] != 0, a[2])
    raise ValueError("unknown case: " + line)


def digest(names):
    return hashlib.sha256("\n".join(names).encode("utf-8")).hexdigest()


# The rules' own examples, which the model must give before it judges anything.
EXAMPLES = [
    ("qualify 34 34", []),
    ("qualify 35 34", ["1", "2"]),
    ("qualify 0 34", []),
    ("qualify 10 1", [str(k) for k in range(1, 11)]),
    ("heat 34 34 9999 0 0", []),
    ("heat 34 34 9999 1 0", ["1"]),
    ("heat 35 34 9999 0 0", ["A-B", "A-C", "B-C"]),
    ("heat 40 34 9999 0 0", ["A-B", "A-C", "B-C"]),
    ("heat 52 34 9999 0 0", ["A-B", "A-C", "A-D", "B-C", "B-D", "C-D"]),
    ("heat 40 10 20 0 0", ["A-B", "A-C", "A-D", "B-C", "B-D", "C-D"]),
    ("heat 20 34 9999 1 2", ["1", "2", "3"]),
    ("final 30 2 34 0", []),
    ("final 30 2 34 1", ["A", "B"]),
    ("final 40 2 34 0", ["A", "B"]),
    ("sub 5 0 40", []),
]


def check(path):
    expected = list(cases())
    failed_examples = [line for line, names in EXAMPLES if model(line) != names]
    mismatches, answered, in_order = [], 0, True
    with open(path, encoding="utf-8") as answers:
        for index, answer in enumerate(answers):
            fields = answer.split()
            if len(fields) < 3:
                in_order = False
                continue
            line = " ".join(fields[:-2])
            if index >= len(expected) or expected[index] != line:
                in_order = False
            answered += 1
            names = model(line)
            if int(fields[-2]) != len(names) or fields[-1] != digest(names):
                if len(mismatches) < 20:
                    mismatches.append({"case": line, "got": " ".join(fields[-2:]), "modelCount": len(names),
                                       "modelFirst": names[:12]})
                else:
                    mismatches.append({"case": line})
    print(json.dumps({"cases": len(expected), "answered": answered, "inOrder": in_order and answered == len(expected),
                      "mismatches": mismatches, "failedExamples": failed_examples}))


def main():
    if sys.argv[1] == "cases":
        sys.stdout.write("".join(line + "\n" for line in cases()))
    else:
        check(sys.argv[2])


if __name__ == "__main__":
    main()
