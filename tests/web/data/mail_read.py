# Reads a saved message with Python's email package and prints what the mail tests compare.
# Usage: mail_read.py FILE
import hashlib
import re
import sys
from email import message_from_bytes
from email.policy import default

raw = open(sys.argv[1], "rb").read()
message = message_from_bytes(raw, policy=default)
print("type:", message.get_content_type())
for name in ("From", "Reply-To", "Return-Path", "To", "Subject"):
    print("%s: %s" % (name.lower(), message.get(name)))
print("bcc:", "absent" if message.get("Bcc") is None else message.get("Bcc"))
print("date ok:", message["Date"].datetime is not None)
print("message-id:", re.sub(r"\d{16}", "DIGITS", message.get("Message-ID")))
print("bare lf:", bool(re.search(rb"(?<!\r)\n", raw)))
for part in message.iter_parts():
    if part.get_content_type() == "text/html":
        html = part.get_content()
        print("html lines:", [line for line in html.splitlines()])
    else:
        data = part.get_payload(decode=True)
        print("attachment:", part.get_content_type(), part.get_filename(), hashlib.sha256(data).hexdigest())
