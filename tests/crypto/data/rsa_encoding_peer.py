#!/usr/bin/env python3
"""The other side of the RSA encoding tests, with python3-cryptography.

usage: rsa_encoding_peer.py make DIR BITS E [N E D P Q DP DQ QINV]
       rsa_encoding_peer.py check DIR FILE
       rsa_encoding_peer.py crafted DIR

make: a new key (or the one given) in DIR/key.pem and DIR/pub.pem; prints "key N E D P Q DP DQ QINV", then lines
made with the key:
  v15 MSG CT                   PKCS #1 v1.5 encryption
  oaep HASH LABEL MSG CT       OAEP, hash and MGF1 hash the same
  pss HASH SALT DIGEST SIG     PSS over DIGEST (SALT "max" or "0")
  pss0 HASH SALT DIGEST SIG    the same with an EM whose first byte is 0
check: one line out per line of FILE, "ok" or "bad ...":
  v15 CT MSG | oaep HASH LABEL CT MSG     decrypts CT and compares
  pss HASH DIGEST SIG                     verifies, salt as long as the digest
  pssem HASH SIG                          EM's top bits clear, salt of digest length, no zero byte
crafted: a key with e = 3 in DIR (make's key line), then blocks built by hand:
  sig KIND T S       S^3 mod N is a type-1 block of that kind around T
  ct KIND M C        C = the type-2 block of that kind around M, cubed
  pssdb KIND DIGEST SIG  a SHA-256 PSS encoding, with a non-zero byte before the 01 for "stray"
KIND "good" is the well-formed block; "suffix" is made from the public key alone.
Everything in hexadecimal; "-" stands for an empty value.
"""
import hashlib
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa, utils

HASHES = {"sha1": hashes.SHA1, "sha256": hashes.SHA256, "sha384": hashes.SHA384, "sha512": hashes.SHA512}


def hx(data):
    return data.hex() if data else "-"


def unhx(text):
    return b"" if text == "-" else bytes.fromhex(text)


def key_line(key):
    p = key.private_numbers()
    return "key " + " ".join(format(v, "x") for v in (p.public_numbers.n, p.public_numbers.e, p.d, p.p, p.q,
                                                       p.dmp1, p.dmq1, p.iqmp))


def save(key, folder):
    with open(os.path.join(folder, "key.pem"), "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    with open(os.path.join(folder, "pub.pem"), "wb") as out:
        out.write(key.public_key().public_bytes(serialization.Encoding.PEM,
                                                serialization.PublicFormat.SubjectPublicKeyInfo))


def load(folder):
    with open(os.path.join(folder, "key.pem"), "rb") as f:
        return serialization.load_pem_private_key(f.read(), None)


def oaep(name, label):
    h = HASHES[name]()
    return padding.OAEP(mgf=padding.MGF1(h), algorithm=h, label=label or None)


def mgf1(name, seed, length):
    out = b""
    counter = 0
    while len(out) < length:
        out += hashlib.new(name, seed + counter.to_bytes(4, "big")).digest()
        counter += 1
    return out[:length]


def make(folder, bits, e, numbers):
    if numbers:
        n, e, d, p, q, dp, dq, qinv = (int(v, 16) for v in numbers)
        key = rsa.RSAPrivateNumbers(p, q, d, dp, dq, qinv, rsa.RSAPublicNumbers(e, n)).private_key()
    else:
        key = rsa.generate_private_key(e, bits)
    save(key, folder)
    print(key_line(key))
    pub = key.public_key()
    k = (key.key_size + 7) // 8
    for length in (1, 16, 48, k - 11):
        msg = os.urandom(length)
        msg = bytes([msg[0] | 1]) + msg[1:]  # the test compares numbers: 0 would look like a failure
        print("v15", hx(msg), hx(pub.encrypt(msg, padding.PKCS1v15())))
    for name in ("sha1", "sha256"):
        longest = k - 2 * HASHES[name].digest_size - 2
        for label, length in ((b"", 0), (b"", 20), (b"", longest), (b"heat 2", 33)):
            msg = os.urandom(length)
            print("oaep", name, hx(label), hx(msg), hx(pub.encrypt(msg, oaep(name, label))))
    n = pub.public_numbers().n
    em_len = (n.bit_length() - 1 + 7) // 8
    for name in HASHES:
        h = HASHES[name]()
        for salt, length in (("max", padding.PSS.MAX_LENGTH), ("0", 0)):
            digest = hashlib.new(name, os.urandom(40)).digest()
            sig = key.sign(digest, padding.PSS(mgf=padding.MGF1(h), salt_length=length), utils.Prehashed(h))
            print("pss", name, salt, hx(digest), hx(sig))
    # One EM in 128 (256 for a size of 8m + 1 bits) has a zero first byte.
    h = hashes.SHA256()
    for _ in range(5000):
        digest = hashlib.sha256(os.urandom(40)).digest()
        sig = key.sign(digest, padding.PSS(mgf=padding.MGF1(h), salt_length=32), utils.Prehashed(h))
        if pow(int.from_bytes(sig, "big"), pub.public_numbers().e, n) < 1 << (8 * (em_len - 1)):
            print("pss0 sha256 32", hx(digest), hx(sig))
            break


def check_pss_em(pub, name, sig):
    numbers = pub.public_numbers()
    em_bits = numbers.n.bit_length() - 1
    em_len = (em_bits + 7) // 8
    h_len = hashlib.new(name).digest_size
    em = pow(int.from_bytes(sig, "big"), numbers.e, numbers.n).to_bytes(em_len, "big")
    clear = 8 * em_len - em_bits
    if em[-1] != 0xBC:
        return "bad trailer"
    if clear and em[0] >> (8 - clear):
        return "bad top bits"
    masked, hv = em[:em_len - h_len - 1], em[em_len - h_len - 1:-1]
    db = bytearray(a ^ b for a, b in zip(masked, mgf1(name, hv, len(masked))))
    db[0] &= 0xFF >> (8 * em_len - em_bits)
    salt = bytes(db[len(db) - h_len:])
    if any(db[:len(db) - h_len - 1]) or db[len(db) - h_len - 1] != 1:
        return "bad data block"
    if len(salt) != h_len or 0 in salt:
        return "bad salt " + salt.hex()
    return "ok"


def check(folder, path):
    key = load(folder)
    pub = key.public_key()
    with open(path) as f:
        for line in f:
            w = line.split()
            try:
                if w[0] == "v15":
                    got = key.decrypt(unhx(w[1]), padding.PKCS1v15())
                    print("ok" if got == unhx(w[2]) else "bad message " + hx(got))
                elif w[0] == "oaep":
                    got = key.decrypt(unhx(w[3]), oaep(w[1], unhx(w[2])))
                    print("ok" if got == unhx(w[4]) else "bad message " + hx(got))
                elif w[0] == "pss":
                    h = HASHES[w[1]]()
                    pub.verify(unhx(w[3]), unhx(w[2]), padding.PSS(mgf=padding.MGF1(h), salt_length=h.digest_size),
                               utils.Prehashed(h))
                    print("ok")
                elif w[0] == "pssem":
                    print(check_pss_em(pub, w[1], unhx(w[2])))
                else:
                    print("bad command " + w[0])
            except Exception as error:  # the verdict goes back to the test
                print("bad", type(error).__name__, error)


def icbrt(x):
    lo, hi = 0, 1 << ((x.bit_length() + 2) // 3 + 1)
    while lo < hi:
        mid = (lo + hi) // 2
        if mid ** 3 < x:
            lo = mid + 1
        else:
            hi = mid
    return lo


def suffix_forgery(n, k, t):
    """An s with s^3 < n whose cube is 00 01, bytes without a zero, 00, t: no private key needed."""
    suffix = b"\x00" + t
    bits = 8 * len(suffix)
    target = int.from_bytes(suffix, "big")
    low = 1
    for i in range(1, bits):
        if (low ** 3 >> i) & 1 != (target >> i) & 1:
            low |= 1 << i
    high = icbrt((1 << (8 * (k - 2))) + (1 << (8 * (k - 2) - 1)))
    s = (high >> bits << bits) | low
    block = (s ** 3).to_bytes(k, "big")
    if s ** 3 >= n or block[:2] != b"\x00\x01" or 0 in block[2:k - len(suffix)] or not block.endswith(suffix):
        return None
    return s


def crafted(folder):
    key = rsa.generate_private_key(3, 2048)
    save(key, folder)
    print(key_line(key))
    numbers = key.private_numbers()
    n, d = numbers.public_numbers.n, numbers.d
    k = (n.bit_length() + 7) // 8

    def block(*parts, fill, end):
        head = b"".join(parts)
        return head + fill * (k - len(head) - len(end)) + end

    for _ in range(200):
        t = hashlib.sha256(os.urandom(16)).digest() + os.urandom(19)
        if t[-1] & 1:
            s = suffix_forgery(n, k, t)
            if s:
                print("sig suffix", hx(t), format(s, "x"))
                break
    t = os.urandom(35)
    long_t = os.urandom(k - 10)
    nz = bytes(b or 1 for b in os.urandom(k))
    sigs = (
        ("good", block(b"\x00\x01", fill=b"\xff", end=b"\x00" + t), t),
        ("nonff", block(b"\x00\x01", b"\xff" * 8, b"\x5a", fill=b"\xff", end=b"\x00" + t), t),
        ("fewff", b"\x00\x01" + b"\xff" * 7 + b"\x00" + long_t, long_t),
        ("type02", block(b"\x00\x02", fill=b"\x77", end=b"\x00" + t), t),
        ("nosep", block(b"\x00\x01", fill=b"\xff", end=t.replace(b"\x00", b"\x01")), t),
    )
    for kind, em, text in sigs:
        assert len(em) == k
        print("sig", kind, hx(text), format(pow(int.from_bytes(em, "big"), d, n), "x"))
    m = os.urandom(48)
    cts = {
        "good": b"\x00\x02" + nz[:k - 3 - len(m)] + b"\x00" + m,
        "type01": block(b"\x00\x01", fill=b"\xff", end=b"\x00" + m),
        "short": b"\x00\x02" + nz[:7] + b"\x00" + nz[:k - 11 - len(m)] + b"\x00" + m,
        "nosep": b"\x00\x02" + nz[:k - 2 - len(m)] + m.replace(b"\x00", b"\x01"),
    }
    for kind, em in cts.items():
        assert len(em) == k
        print("ct", kind, hx(m), format(pow(int.from_bytes(em, "big"), 3, n), "x"))
    # PSS with SHA-256 written out, so that a byte before the 01 can be set.
    em_bits = n.bit_length() - 1
    em_len = (em_bits + 7) // 8
    for kind in ("good", "stray"):
        digest = hashlib.sha256(os.urandom(32)).digest()
        salt = os.urandom(32)
        hv = hashlib.sha256(b"\x00" * 8 + digest + salt).digest()
        db = bytearray(em_len - 32 - 32 - 2) + b"\x01" + salt
        if kind == "stray":
            db[5] = 0x40
        masked = bytearray(a ^ b for a, b in zip(db, mgf1("sha256", hv, len(db))))
        masked[0] &= 0xFF >> (8 * em_len - em_bits)
        em = bytes(masked) + hv + b"\xbc"
        print("pssdb", kind, hx(digest), format(pow(int.from_bytes(em, "big"), d, n), "x"))


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:])
    elif sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "crafted":
        crafted(sys.argv[2])


main()
