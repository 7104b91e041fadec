#!/usr/bin/env python3
"""Prints big-integer cases with results computed by Python's own integers.

One case per line: OP A B RESULT [RESULT2], numbers in signed hexadecimal
("-1f", "0"); a shift count is decimal. Operands sometimes carry leading zero
digits, which the reader turns into zero words at the top. Division truncates
toward zero and the remainder takes the dividend's sign; shifts work on the
magnitude and keep the operand's sign.

usage: lint_reference.py SEED [more]

With "more" the cases are instead modular inverses, bitwise operators, the
signed (DER) byte form, the magnitude byte and hex forms, and the low machine
words:
  inv A M X          X = A.ModInverse(M), A >= 0, M > 0
  and|or|xor A B R   on the magnitudes, R with A's sign
  sbytes A HEX       shortest two's complement, big-endian
  bytes A MINBITS MINBYTES BE LE HEXBE HEXLE
                     magnitude bytes with at least MINBITS bits, hex text with
                     at least MINBYTES bytes ("." stands for nothing)
  low A U64 INT      low 64 bits of the magnitude; low 32 bits, negated with
                     wrap-around when A is negative
"""
import math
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


def extended_euclid(a, m):
    # Operands are non-negative, so floor and truncating division agree.
    x0, x1, e, d = 0, 1, m, a
    while d:
        q = e // d
        e, d = d, e - q * d
        x0, x1 = x1, x0 - q * x1
    if x0 < 0:
        x0 += m
    return x0


def shown(text):
    return text if text else "."


def more(rng):
    out = []
    for _ in range(600):
        m = abs(operand(rng, 1024)) or 1
        a = abs(operand(rng, 1024)) if rng.random() < 0.8 else rng.randrange(0, 4 * m)
        x = extended_euclid(a, m)
        assert 0 <= x < m or m == 1
        if math.gcd(a, m) == 1 and m > 1:
            assert x == pow(a, -1, m)
        assert (a * x - math.gcd(a, m)) % m == 0 or m == 1
        out.append(" ".join(["inv", hexed(a, rng), hexed(m, rng), hexed(x)]))
    for op in ("and", "or", "xor"):
        for _ in range(500):
            a, b = operand(rng), operand(rng)
            mag = {"and": abs(a) & abs(b), "or": abs(a) | abs(b), "xor": abs(a) ^ abs(b)}[op]
            out.append(" ".join([op, hexed(a, rng), hexed(b, rng), hexed(-mag if a < 0 else mag)]))
    for _ in range(1000):
        a = operand(rng, 600) if rng.random() < 0.7 else rng.randrange(-70000, 70000)
        length = ((a if a >= 0 else -a - 1).bit_length() + 8) // 8
        out.append(" ".join(["sbytes", hexed(a, rng), a.to_bytes(length, "big", signed=True).hex()]))
    for _ in range(800):
        a = operand(rng, 600)
        min_bits = rng.choice([0, 1, 8, 9, 32, 33]) if rng.random() < 0.4 else rng.randrange(0, 700)
        min_bytes = rng.choice([0, 1, 2, 4]) if rng.random() < 0.4 else rng.randrange(0, 90)
        mag = abs(a)
        natural = (mag.bit_length() + 7) // 8
        n = max((min_bits + 7) // 8, natural)
        hex_be = mag.to_bytes(max(natural, min_bytes), "big").hex()
        hex_le = mag.to_bytes(natural, "little").hex() + "00" * max(0, min_bytes - natural)
        out.append(" ".join(["bytes", hexed(a, rng), str(min_bits), str(min_bytes),
                             shown(mag.to_bytes(n, "big").hex()), shown(mag.to_bytes(n, "little").hex()),
                             shown(hex_be), shown(hex_le)]))
    for _ in range(500):
        a = operand(rng, 200)
        low = abs(a) & 0xFFFFFFFF
        if a < 0:
            low = (-low) & 0xFFFFFFFF
        signed = low - (1 << 32) if low >= 1 << 31 else low
        out.append(" ".join(["low", hexed(a, rng), str(abs(a) & (2**64 - 1)), str(signed)]))
    sys.stdout.write("\n".join(out) + "\n")


def main():
    rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
    if len(sys.argv) > 2 and sys.argv[2] == "more":
        more(rng)
        return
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
