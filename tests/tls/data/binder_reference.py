#!/usr/bin/python3
# The PSK binder of RFC 8446 sections 4.2.11.2 and 7.1, from hashlib and hmac alone:
#   binder_reference.py <sha256|sha384> <resumption secret> <ticket nonce> <transcript> <hello>
# (hex arguments; transcript: what precedes the hello, empty or message_hash and the retry
# request; hello: the whole ClientHello message, whose binders the computation leaves out).
import hashlib
import hmac
import sys


def expand_label(name, secret, label, context, length):
    info = length.to_bytes(2, "big") + bytes([len(b"tls13 " + label)]) + b"tls13 " + label
    info += bytes([len(context)]) + context
    out, block, counter = b"", b"", 1
    while len(out) < length:
        block = hmac.new(secret, block + info + bytes([counter]), name).digest()
        out += block
        counter += 1
    return out[:length]


def main():
    name = sys.argv[1]
    secret, nonce, transcript, hello = (bytes.fromhex(a) for a in sys.argv[2:6])
    size = hashlib.new(name).digest_size
    psk = expand_label(name, secret, b"resumption", nonce, size)
    early = hmac.new(b"\0" * size, psk, name).digest()
    binder_key = expand_label(name, early, b"res binder", hashlib.new(name, b"").digest(), size)
    finished = expand_label(name, binder_key, b"finished", b"", size)
    # The binders list at the end: its 2-byte length, one length byte and the binder.
    truncated = hello[: len(hello) - (size + 3)]
    digest = hashlib.new(name, transcript + truncated).digest()
    print(hmac.new(finished, digest, name).hexdigest())


main()
