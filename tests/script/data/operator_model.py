#!/usr/bin/python3
"""A model of the script language's binary operators, written from the rules
alone: reads lines "operator TAB left TAB right" and prints, one line each,
what the interpreter writes for "$a operator $b"."""
import math
import sys

INT64 = 1 << 64


def number(text):
    """Spaces skipped, an optional '-', '.' or ',' before the fraction; any
    other character makes the value 0."""
    state, negative, whole, part, divisor = "sign", False, 0.0, 0.0, 1.0
    for c in text:
        if c == " ":
            continue
        if state == "sign":
            state = "integer"
            if c == "-":
                negative = True
                continue
        digit = "0" <= c <= "9"
        if state == "integer":
            if digit:
                whole = whole * 10 + (ord(c) - 48)
            elif c in ".,":
                state = "fraction"
            else:
                return 0.0
        else:
            if not digit:
                return 0.0
            part = part * 10 + (ord(c) - 48)
            divisor *= 10
    value = whole + part / divisor
    return -value if negative else value


def integer(value):
    if not (-9223372036854775808.0 <= value < 9223372036854775808.0):
        return 0
    return int(value)


def wrap(value):
    value %= INT64
    return value - INT64 if value >= 1 << 63 else value


def to_int64(text):
    negative = text.startswith("-")
    value = 0
    for c in text[1:] if negative else text:
        if "0" <= c <= "9":
            value = value * 10 + ord(c) - 48
        elif c == ".":
            break
        else:
            return 0
    return wrap(-value if negative else value)


def truth(raw):
    if any(b < 0x20 or b >= 0x80 for b in raw):
        return len(raw) > 0
    text = raw.decode("ascii")
    lower = text.lower()
    if lower == "true":
        return True
    if to_int64(text) != 0:
        return True
    return not (lower == "false" or text == "" or text == "0")


def fixed(value):
    return "%.2f" % value


def byte_less(a, b):
    if len(a) != len(b):
        return len(a) < len(b)
    return a < b


def evaluate(op, a, b):
    ra, rb = a.encode(), b.encode()
    na, nb = number(a), number(b)
    ia, ib = integer(na), integer(nb)
    either = na != 0 or nb != 0
    if op == "+":
        if (na != 0 or a == "0") and (nb != 0 or b == "0"):
            return str(wrap(ia + ib))
        return a + b
    if op == "-":
        if either:
            if na == float(ia) and nb == float(ib):
                return str(wrap(ia - ib))
            return fixed(na - nb)
        return b if rb in ra else ""
    if op == "*":
        return str(wrap(ia * ib)) if either else ""
    if op == "/":
        if not either:
            return ""
        if nb == 0:
            return fixed(math.copysign(math.inf, na) * math.copysign(1.0, nb))
        return fixed(na / nb)
    if op == "==":
        return "true" if ra == rb else "false"
    if op == "!=":
        return "true" if ra != rb else "false"
    if op in ("<", "<=", ">", ">="):
        if either:
            result = {"<": na < nb, "<=": na <= nb, ">": na > nb, ">=": na >= nb}[op]
        else:
            less, greater = byte_less(ra, rb), byte_less(rb, ra)
            result = {"<": less, "<=": not greater, ">": greater, ">=": not less}[op]
        return "true" if result else "false"
    if op == "&&":
        return "true" if truth(ra) and truth(rb) else "false"
    if op == "||":
        return "true" if truth(ra) or truth(rb) else "false"
    raise ValueError(op)


def main():
    with open(sys.argv[1], encoding="utf-8") as cases:
        for line in cases:
            op, a, b = line.rstrip("\n").split("\t")
            print(evaluate(op, a, b))


main()
