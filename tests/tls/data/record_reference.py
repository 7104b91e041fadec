#!/usr/bin/python3
"""TLS record protection by the RFCs' constructions, on python3-cryptography's ciphers and
Python's hmac: the reference the record tests seal and open against.

Reads one JSON job from standard input and writes one JSON answer:
  {"op": "seal" | "open", "version": 1..5 (SSL 3.0 .. TLS 1.3),
   "cipher": "rc4" | "3des" | "aes" | "gcm", "mac": "md5" | "sha1" | "sha256" | "sha384" | null,
   "macKey", "key", "iv": hex, "type": content type, "seq": first sequence number,
   "items": [hex, ...]}   plaintexts to seal, or records to open
answers {"items": [hex or null, ...]}: the records, or the plaintexts (null: the record failed).
Sealing chooses fresh explicit IVs and nonces, and the padding length at random among the valid
ones (SSL 3.0: below a block, with random padding bytes)."""

import hashlib
import hmac
import json
import os
import random
import sys
import warnings

warnings.filterwarnings("ignore")

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402
from cryptography.hazmat.primitives.ciphers.aead import AESGCM  # noqa: E402

HASHES = {"md5": hashlib.md5, "sha1": hashlib.sha1, "sha256": hashlib.sha256, "sha384": hashlib.sha384}


def wire_version(version):
    return bytes([3, min(version - 1, 3)])


def mac_of(job, seq, data):
    name = job["mac"]
    key = bytes.fromhex(job["macKey"])
    header = seq.to_bytes(8, "big") + bytes([job["type"]])
    if job["version"] == 1:
        pad = 48 if name == "md5" else 40
        h = HASHES[name]
        inner = h(key + b"\x36" * pad + header + len(data).to_bytes(2, "big") + data).digest()
        return h(key + b"\x5c" * pad + inner).digest()
    header += wire_version(job["version"]) + len(data).to_bytes(2, "big")
    return hmac.new(key, header + data, HASHES[name]).digest()


def block_algorithm(job, key):
    return algorithms.TripleDES(key) if job["cipher"] == "3des" else algorithms.AES(key)


def seal(job):
    version, key, iv = job["version"], bytes.fromhex(job["key"]), bytes.fromhex(job["iv"])
    seq, out = job["seq"], []
    stream = None
    if job["cipher"] == "rc4":
        stream = Cipher(algorithms.ARC4(key), mode=None).encryptor()
    for item in job["items"]:
        plain = bytes.fromhex(item)
        if job["cipher"] == "gcm":
            if version == 5:
                nonce = bytes(a ^ b for a, b in zip(iv, seq.to_bytes(len(iv), "big")))
                aad = b"\x17\x03\x03" + (len(plain) + 16).to_bytes(2, "big")
                out.append(AESGCM(key).encrypt(nonce, plain, aad).hex())
            else:
                explicit = os.urandom(8)
                aad = seq.to_bytes(8, "big") + bytes([job["type"]]) + wire_version(version) + \
                    len(plain).to_bytes(2, "big")
                out.append((explicit + AESGCM(key).encrypt(iv + explicit, plain, aad)).hex())
        elif stream:
            out.append(stream.update(plain + mac_of(job, seq, plain)).hex())
        else:
            block = 8 if job["cipher"] == "3des" else 16
            data = plain + mac_of(job, seq, plain)
            first = block - (len(data) + 1) % block
            if first == block:
                first = 0
            if version == 1:
                padding = os.urandom(first) + bytes([first])
            else:
                length = random.choice(range(first, 256, block))
                padding = bytes([length]) * (length + 1)
            data += padding
            if version >= 3:
                explicit = os.urandom(block)
                body = Cipher(block_algorithm(job, key), modes.CBC(explicit)).encryptor().update(data)
                out.append((explicit + body).hex())
            else:
                record = Cipher(block_algorithm(job, key), modes.CBC(iv)).encryptor().update(data)
                iv = record[-block:]
                out.append(record.hex())
        seq += 1
    return out


def open_records(job):
    version, key, iv = job["version"], bytes.fromhex(job["key"]), bytes.fromhex(job["iv"])
    seq, out = job["seq"], []
    stream = None
    if job["cipher"] == "rc4":
        stream = Cipher(algorithms.ARC4(key), mode=None).decryptor()
    for item in job["items"]:
        record = bytes.fromhex(item)
        plain = None
        if job["cipher"] == "gcm":
            try:
                if version == 5:
                    nonce = bytes(a ^ b for a, b in zip(iv, seq.to_bytes(len(iv), "big")))
                    aad = b"\x17\x03\x03" + len(record).to_bytes(2, "big")
                    plain = AESGCM(key).decrypt(nonce, record, aad)
                else:
                    aad = seq.to_bytes(8, "big") + bytes([job["type"]]) + wire_version(version) + \
                        (len(record) - 24).to_bytes(2, "big")
                    plain = AESGCM(key).decrypt(iv + record[:8], record[8:], aad)
            except Exception:
                plain = None
        elif stream:
            data = stream.update(record)
            size = HASHES[job["mac"]]().digest_size
            body = data[:-size]
            plain = body if hmac.compare_digest(data[-size:], mac_of(job, seq, body)) else None
        else:
            block = 8 if job["cipher"] == "3des" else 16
            if version >= 3:
                chain, body = record[:block], record[block:]
            else:
                chain, body = iv, record
                iv = record[-block:]
            data = Cipher(block_algorithm(job, key), modes.CBC(chain)).decryptor().update(body)
            size = HASHES[job["mac"]]().digest_size
            padding = data[-1]
            good = padding + 1 + size <= len(data)
            if version == 1:
                good = good and padding < block
            else:
                good = good and data[-1 - padding:] == bytes([padding]) * (padding + 1)
            if good:
                content = data[:len(data) - padding - 1 - size]
                mac = data[len(content):len(content) + size]
                if hmac.compare_digest(mac, mac_of(job, seq, content)):
                    plain = content
        out.append(None if plain is None else plain.hex())
        seq += 1
    return out


def main():
    job = json.load(sys.stdin)
    items = seal(job) if job["op"] == "seal" else open_records(job)
    json.dump({"items": items}, sys.stdout)


if __name__ == "__main__":
    main()
