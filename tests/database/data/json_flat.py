# Reads a JSON text strictly (Python's own parser; a key given twice in one object is an
# error) and prints every value in document order, one line each:
#   path<TAB>kind<TAB>value
# kind is object, array, str, int, float, bool or null; the value of an object is its key
# count, of an array its length, of a string the string in JSON quoting (so that one line
# holds it), of a number or literal its JSON text. Paths join keys with "/", array items as
# "[i]". An empty file prints "EMPTY"; text Python refuses prints "ERROR" and the reason.
import json
import sys


def pairs(items):
    seen = set()
    for key, _ in items:
        if key in seen:
            raise ValueError("duplicate key %r" % key)
        seen.add(key)
    return items


def walk(path, value, out):
    if isinstance(value, dict):
        out.append("%s\tobject\t%d" % (path, len(value)))
        for key, item in value.items():
            walk(path + "/" + key, item, out)
    elif isinstance(value, list):
        out.append("%s\tarray\t%d" % (path, len(value)))
        for i, item in enumerate(value):
            walk("%s[%d]" % (path, i), item, out)
    elif isinstance(value, bool):
        out.append("%s\tbool\t%s" % (path, json.dumps(value)))
    elif value is None:
        out.append("%s\tnull\tnull" % path)
    elif isinstance(value, int):
        out.append("%s\tint\t%d" % (path, value))
    elif isinstance(value, float):
        out.append("%s\tfloat\t%r" % (path, value))
    else:
        out.append("%s\tstr\t%s" % (path, json.dumps(value, ensure_ascii=True)))


def main():
    data = open(sys.argv[1], "rb").read()
    if not data:
        print("EMPTY")
        return
    try:
        text = data.decode("utf-8", errors="strict")
        value = json.loads(text, object_pairs_hook=lambda items: dict(pairs(items)))
    except ValueError as error:
        print("ERROR\t%s" % error)
        return
    out = []
    walk("", value, out)
    sys.stdout.write("\n".join(out) + "\n")


main()
