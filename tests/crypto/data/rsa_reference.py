#!/usr/bin/env python3
"""Checks an RSA key's nine numbers with python3-cryptography and writes it
as a PEM file for openssl.

usage: rsa_reference.py PEMFILE N E P Q D DP DQ QINV PINV M

Numbers in hexadecimal. RSAPrivateNumbers(...).private_key() refuses numbers
that do not form a key; PINV, which it does not take, must be P^-1 mod Q. Prints "ok C S" with C = M^E mod N and S = M^D mod N
(hexadecimal), or the reason the key was refused.
"""
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa


def main():
    path = sys.argv[1]
    n, e, p, q, d, dp, dq, qinv, pinv, m = (int(v, 16) for v in sys.argv[2:12])
    if pinv != pow(p, -1, q):
        print("refused p^-1 mod q")
        return
    try:
        key = rsa.RSAPrivateNumbers(p, q, d, dp, dq, qinv, rsa.RSAPublicNumbers(e, n)).private_key()
    except ValueError as error:
        print("refused", error)
        return
    with open(path, "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                    serialization.NoEncryption()))
    print("ok", format(pow(m, e, n), "x"), format(pow(m, d, n), "x"))


main()
