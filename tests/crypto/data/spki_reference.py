#!/usr/bin/env python3
"""SubjectPublicKeyInfo in DER through python3-cryptography, hexadecimal in
and out.

usage: spki_reference.py write N E   DER of the RSA public key (N, E)
       spki_reference.py read DER    "N E" of an RSA public key, or "not rsa"
       spki_reference.py ec          DER of a fresh P-256 public key
"""
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa

DER = serialization.Encoding.DER
SPKI = serialization.PublicFormat.SubjectPublicKeyInfo


def main():
    mode = sys.argv[1]
    if mode == "write":
        key = rsa.RSAPublicNumbers(int(sys.argv[3], 16), int(sys.argv[2], 16)).public_key()
        print(key.public_bytes(DER, SPKI).hex())
    elif mode == "read":
        key = serialization.load_der_public_key(bytes.fromhex(sys.argv[2]))
        if not isinstance(key, rsa.RSAPublicKey):
            print("not rsa")
            return
        numbers = key.public_numbers()
        print(format(numbers.n, "x"), format(numbers.e, "x"))
    elif mode == "ec":
        key = ec.generate_private_key(ec.SECP256R1()).public_key()
        print(key.public_bytes(DER, SPKI).hex())


main()
