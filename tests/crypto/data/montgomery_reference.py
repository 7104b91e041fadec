#!/usr/bin/env python3
"""Prints Montgomery-form cases computed by Python's own integers.

usage: montgomery_reference.py SEED COUNT

One case per line, numbers in hexadecimal ("0" for zero):
  N K RINV R2 X Y E XR YR XYR XE XER INV W WE XY
with R = 2^K, K the bit length of the odd modulus N; XR = X*R mod N,
XYR = X*Y*R mod N (the Montgomery form of the product), XE = X^E mod N,
XER = X^E*R mod N, INV = X^-1*R mod N or 0 when X has no inverse,
W a value of up to twice N's length, WE = W^E mod N and XY = X*W mod N.
"""
import math
import random
import sys


def modulus(rng, bits):
    kind = rng.random()
    if bits >= 3 and kind < 0.1:
        return (1 << bits) - 1
    if bits >= 3 and kind < 0.2:
        return (1 << (bits - 1)) + 1
    return rng.getrandbits(bits) | (1 << (bits - 1)) | 1


def residue(rng, n):
    kind = rng.random()
    if kind < 0.05:
        return rng.choice([0, 1, n - 1, 2 % n])
    return rng.randrange(n)


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    sizes = [3, 4, 5, 7, 8, 13, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 255, 256, 257,
             511, 512, 521, 1023, 1024, 1025, 1536, 2047, 2048, 3071, 3072, 4095, 4096]
    for i in range(count):
        bits = sizes[i] if i < len(sizes) else rng.randrange(3, 1100)
        n = modulus(rng, bits)
        k = n.bit_length()
        r = 1 << k
        x, y = residue(rng, n), residue(rng, n)
        # A full-length exponent now and then; powers of 4096 bits are slow under the sanitizers.
        if rng.random() < 0.15:
            e = rng.getrandbits(rng.randrange(1, k + 2))
        else:
            e = rng.choice([0, 1, 2, 3, 65537, rng.getrandbits(rng.randrange(1, 130))])
        w = rng.getrandbits(rng.randrange(1, 2 * k + 1))
        inv = (pow(x, -1, n) * r) % n if math.gcd(x, n) == 1 else 0
        fields = [n, k, pow(r, -1, n), r * r % n, x, y, e, x * r % n, y * r % n,
                  x * y * r % n, pow(x, e, n), pow(x, e, n) * r % n, inv, w, pow(w, e, n),
                  x * w % n]
        print(" ".join(format(v, "x") for v in fields))


main()
