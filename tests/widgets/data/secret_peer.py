# An independent opener and maker of protected settings values with python3-cryptography.
#   secret_peer.py open KEYFILE NAME VALUE [NAME VALUE...]  prints each plain text on a line
#   secret_peer.py make KEYFILE NAME PLAIN                  prints the protected value
import base64
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PREFIX = "lwsec1:"


def main():
    mode, key_file = sys.argv[1], sys.argv[2]
    with open(key_file, "rb") as f:
        key = f.read()
    if mode == "open":
        args = sys.argv[3:]
        for name, value in zip(args[0::2], args[1::2]):
            raw = base64.b64decode(value[len(PREFIX):])
            print(AESGCM(key).decrypt(raw[:12], raw[12:], name.encode()).decode())
        return 0
    name, plain = sys.argv[3], sys.argv[4]
    nonce = os.urandom(12)
    sealed = AESGCM(key).encrypt(nonce, plain.encode(), name.encode())
    sys.stdout.write(PREFIX + base64.b64encode(nonce + sealed).decode())
    return 0


sys.exit(main())
