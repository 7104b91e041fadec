# Reads a JSON document with Python's own parser and prints the script
# variables that converting its top-level object under a label must give,
# one "name<TAB>value" line each, sorted by name (names and values as hex of
# their UTF-8 bytes, so that any text fits one line):
#   a member adds "." and its key to the name; an object continues under
#   that name, and when it has more than one member the name is set to the
#   member count; an array adds "." and the index of each element and sets
#   the name to the element count; a string is stored as its text, a number
#   as its JSON text, true, false and null as those words.
# A later key of the same name in one object replaces the earlier value.
# Usage: json_variables.py <document> <label>
import json
import sys

sys.setrecursionlimit(20000)


def members(pairs, prefix, out):
    for key, value in pairs:
        value_of(value, prefix + "." + key, out)
    if len(pairs) > 1:
        out[prefix] = str(len(pairs))


def value_of(value, name, out):
    if isinstance(value, Object):
        members(value.pairs, name, out)
    elif isinstance(value, list):
        for i, item in enumerate(value):
            value_of(item, "%s.%d" % (name, i), out)
        out[name] = str(len(value))
    elif value is True:
        out[name] = "true"
    elif value is False:
        out[name] = "false"
    elif value is None:
        out[name] = "null"
    else:
        out[name] = value


class Object:
    def __init__(self, pairs):
        self.pairs = pairs


def main():
    with open(sys.argv[1], "rb") as f:
        document = json.loads(f.read(), object_pairs_hook=Object, parse_int=str, parse_float=str)
    out = {}
    if isinstance(document, Object):
        members(document.pairs, sys.argv[2], out)
    for name in sorted(out, key=lambda n: n.encode("utf-8")):
        print("%s\t%s" % (name.encode("utf-8").hex(), out[name].encode("utf-8").hex()))


main()
