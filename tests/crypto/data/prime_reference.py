#!/usr/bin/env python3
"""Prints numbers with sympy's verdict on their primality.

usage: prime_reference.py SEED COUNT

One number per line: HEX VERDICT, VERDICT 1 for a prime and 0 for a
composite. COUNT random odd numbers of 20 to 700 bits (about half of them
primes), then Carmichael numbers and strong pseudoprimes to several small
bases, whose verdicts sympy gives too.
"""
import random
import sys

import sympy

SPECIAL = [
    # Carmichael numbers
    561, 1105, 1729, 2465, 2821, 6601, 8911, 10585, 15841, 29341, 41041, 46657,
    52633, 62745, 63973, 75361, 101101, 115921, 126217, 162401, 172081, 188461,
    252601, 278545, 294409, 314821, 334153, 340561, 399001, 410041, 449065,
    488881, 512461, 321197185, 5394826801, 232250619601, 9746347772161,
    # Strong pseudoprimes to the first bases 2; 2, 3; 2, 3, 5; ... up to the
    # first 13 primes.
    2047, 1373653, 25326001, 3215031751, 2152302898747, 3474749660383,
    341550071728321, 3825123056546413051, 318665857834031151167461,
    3317044064679887385961981,
]


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    for i in range(count):
        bits = rng.randrange(20, 701)
        x = rng.getrandbits(bits) | (1 << (bits - 1)) | 1
        if i % 2 == 0:
            x = sympy.nextprime(x)
        print(format(x, "x"), 1 if sympy.isprime(x) else 0)
    # A Carmichael number with large factors: (6k+1)(12k+1)(18k+1) with all three prime.
    k = 1 << 60
    while True:
        k += 1
        a, b, c = 6 * k + 1, 12 * k + 1, 18 * k + 1
        if sympy.isprime(a) and sympy.isprime(b) and sympy.isprime(c):
            SPECIAL.append(a * b * c)
            break
    for x in SPECIAL:
        print(format(x, "x"), 1 if sympy.isprime(x) else 0)


main()
