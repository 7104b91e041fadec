#!/usr/bin/python3
"""AES-256-GCM of python3-cryptography: the reference the session ticket tests seal and open
their tickets with (nonce, ciphertext and tag, no additional data).

  ticket_reference.py open KEY TICKET        prints the plaintext in hex, or FAIL
  ticket_reference.py seal KEY NONCE PLAIN   prints the ticket in hex
All arguments are hex."""

import sys
import warnings

warnings.filterwarnings("ignore")

from cryptography.exceptions import InvalidTag  # noqa: E402
from cryptography.hazmat.primitives.ciphers.aead import AESGCM  # noqa: E402


def main():
    op, key = sys.argv[1], bytes.fromhex(sys.argv[2])
    if op == "open":
        ticket = bytes.fromhex(sys.argv[3])
        try:
            print(AESGCM(key).decrypt(ticket[:12], ticket[12:], None).hex())
        except InvalidTag:
            print("FAIL")
    else:
        nonce, plain = bytes.fromhex(sys.argv[3]), bytes.fromhex(sys.argv[4])
        print((nonce + AESGCM(key).encrypt(nonce, plain, None)).hex())


main()
