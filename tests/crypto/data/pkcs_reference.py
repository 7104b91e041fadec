#!/usr/bin/env python3
"""Reads a DER private or public key with python3-cryptography and prints its numbers.

usage: pkcs_reference.py read HEXDER...

Prints, in hexadecimal,
  "rsa N E D P Q DP DQ QI" for an RSA private key, "rsapub N E" for a public one,
  "ec CURVE D POINT" for an EC private key, "ecpub CURVE POINT" for a public one
(POINT uncompressed), or "refused" with the reason; one line for each key.
"""
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa


def point(public):
    return public.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex()


def read(der):
    try:
        key = serialization.load_der_private_key(der, password=None)
    except Exception:
        try:
            key = serialization.load_der_public_key(der)
        except Exception as error:
            return "refused " + type(error).__name__
    if isinstance(key, rsa.RSAPrivateKey):
        p = key.private_numbers()
        return "rsa " + " ".join(format(v, "x") for v in (p.public_numbers.n, p.public_numbers.e, p.d, p.p, p.q,
                                                         p.dmp1, p.dmq1, p.iqmp))
    if isinstance(key, rsa.RSAPublicKey):
        p = key.public_numbers()
        return "rsapub " + format(p.n, "x") + " " + format(p.e, "x")
    if isinstance(key, ec.EllipticCurvePrivateKey):
        return "ec %s %x %s" % (key.curve.name, key.private_numbers().private_value, point(key.public_key()))
    if isinstance(key, ec.EllipticCurvePublicKey):
        return "ecpub %s %s" % (key.curve.name, point(key))
    return "refused " + type(key).__name__


if sys.argv[1] == "read":
    for argument in sys.argv[2:]:
        print(read(bytes.fromhex(argument)))
