# Prints the hexadecimal form of the Base64 text in the file, decoded by Python's own base64.
import base64
import sys

with open(sys.argv[1], "rb") as f:
    text = f.read().strip()
print(base64.b64decode(text, validate=True).hex())
