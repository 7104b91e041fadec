# Reads a manifest of "name<TAB>document<TAB>ours" lines (ours "-" when our
# reader refused the document) and prints "name status" for each: reject when
# Python's json refuses the document, accept when it reads it but ours is "-",
# same or differ after comparing both values strictly (true is not 1).
import json
import math
import sys

# Each level of nesting costs the comparison a few frames.
sys.setrecursionlimit(20000)


def refuse_constant(name):
    raise ValueError("no JSON constant " + name)


def load(path):
    with open(path, "rb") as f:
        return json.loads(f.read(), parse_constant=refuse_constant)


def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b or (isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


with open(sys.argv[1], encoding="utf-8") as manifest:
    for line in manifest:
        name, document, ours = line.rstrip("\n").split("\t")
        try:
            value = load(document)
        except (ValueError, RecursionError):
            print(name, "reject")
            continue
        if ours == "-":
            print(name, "accept")
            continue
        print(name, "same" if same(value, load(ours)) else "differ")
