#!/usr/bin/env python3
"""Prints big-integer cases with results computed by Python's own integers.

One case per line: OP A B RESULT [RESULT2], numbers in signed hexadecimal
("-1f", "0"); a shift count is decimal. Operands sometimes carry leading zero
digits, which the reader turns into zero words at the top. Division truncates
toward zero and the remainder takes the dividend's sign; shifts work on the
magnitude and keep the operand's sign.

usage: lint_reference.py SEED
"""
import random
import sys

MAX_BITS = 4096
PATTERNS = [0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 1, 0xFFFFFFFE]


def operand(rng, max_bits=MAX_BITS):
    kind = rng.random()
    if kind < 0.05:
        return rng.choice([0, 1, -1, 2, -2])
    if kind < 0.10:
        value = 1 << rng.randrange(max_bits)
    elif kind < 0.15:
        value = (1 << rng.randrange(1, max_bits + 1)) - 1
    elif kind < 0.45:
        # Words from edge patterns: trial quotients of 2^32 and add-back steps.
        words = rng.randrange(1, max_bits // 32 + 1)
        value = 0
        for _ in range(words):
            word = rng.choice(PATTERNS) if rng.random() < 0.7 else rng.getrandbits(32)
            value = (value << 32) | word
    else:
        value = rng.getrandbits(rng.randrange(1, max_bits + 1))
    return -value if rng.random() < 0.5 else value


def hexed(value, rng=None):
    text = format(abs(value), "x")
    if rng is not None and rng.random() < 0.1:
        text = "0" * rng.randrange(1, 17) + text
    return ("-" if value < 0 else "") + text


def trunc_divmod(a, b):
    q = abs(a) // abs(b)
    r = abs(a) % abs(b)
    if (a < 0) != (b < 0):
        q = -q
    if a < 0:
        r = -r
    return q, r


def shifted(a, n, left):
    m = abs(a) << n if left else abs(a) >> n
    return -m if a < 0 else m


def main():
    rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
    out = []
    plan = [("add", 1500), ("sub", 1500), ("mul", 1500), ("divmod", 2000),
            ("shl", 1000), ("shr", 1000), ("cmp", 1000), ("dec", 500)]
    for op, count in plan:
        for _ in range(count):
            a = operand(rng)
            if op in ("add", "sub", "mul", "cmp"):
                if op == "cmp" and rng.random() < 0.2:
                    b = a if rng.random() < 0.5 else -a
                else:
                    b = operand(rng)
                if op == "add":
                    result = [a + b]
                elif op == "sub":
                    result = [a - b]
                elif op == "mul":
                    result = [a * b]
                else:
                    result = [(a > b) - (a < b)]
                out.append(" ".join([op, hexed(a, rng), hexed(b, rng)] + [hexed(r) for r in result]))
            elif op == "divmod":
                b = operand(rng, max(1, abs(a).bit_length() + 64) if rng.random() < 0.8 else MAX_BITS)
                if b == 0 or rng.random() < 0.02:
                    b = 0
                    q, r = 0, 0
                else:
                    q, r = trunc_divmod(a, b)
                out.append(" ".join([op, hexed(a, rng), hexed(b, rng), hexed(q), hexed(r)]))
            elif op in ("shl", "shr"):
                n = rng.choice([0, 1, 31, 32, 33, 64]) if rng.random() < 0.3 else rng.randrange(0, 4200)
                out.append(" ".join([op, hexed(a, rng), str(n), hexed(shifted(a, n, op == "shl"))]))
            else:
                value = abs(a)
                out.append(" ".join([op, str(value), "0", hexed(value)]))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
