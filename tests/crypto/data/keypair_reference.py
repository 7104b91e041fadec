#!/usr/bin/env python3
"""The outside side of the key-pair tests, on python3-cryptography, asn1crypto and jwcrypto.

usage:
  keypair_reference.py forgeries             an e = 3 RSA key and v1.5 blocks signed with it
  keypair_reference.py rsa-peer MSGHEX       a new RSA key and its signatures of the message
  keypair_reference.py rsa-verify DERHEX SCHEME HASH MSGHEX SIGHEX
  keypair_reference.py rsa-encrypt DERHEX SCHEME MSGHEX
  keypair_reference.py rsa-decrypt DERHEX SCHEME CTHEX
  keypair_reference.py jwk                   a new RSA JSON Web Key, private and public
  keypair_reference.py ec-peer CURVE MSGHEX [DERHEX SIGHEX]
                                             a new EC key, its public point and ECDSA signatures;
                                             first the verdict on the given SHA-256 signature
  keypair_reference.py ec-verify DERHEX HASH MSGHEX SIGHEX
  keypair_reference.py ecdh CURVE POINTHEX   a new key, its public point and the shared secret
  keypair_reference.py pure-sign CURVE HASH MSGHEX [POINTHEX SIGHEX]
                                             python3-ecdsa: a new key, d, point, DER signature;
                                             first the verdict on the given signature
  keypair_reference.py pure-verify CURVE POINTHEX HASH MSGHEX SIGHEX
  keypair_reference.py pure-ecdh CURVE POINTHEX        python3-ecdsa: a new key, its point, the secret

Keys travel as DER (PKCS #8 for private keys, SubjectPublicKeyInfo for public
ones), everything in hexadecimal. SCHEME is pkcs1, oaep-sha1, oaep-sha256, pss
(sign and verify) or raw; HASH a hashlib name.
"""
import hashlib
import json
import sys

from asn1crypto import algos, core
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa, x25519, x448


def der_private(key):
    return key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption()).hex()


def der_public(key):
    return key.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo).hex()


def load(der_hex):
    der = bytes.fromhex(der_hex)
    try:
        return serialization.load_der_private_key(der, password=None)
    except Exception:
        return serialization.load_der_public_key(der)


def hash_of(name):
    return {"sha1": hashes.SHA1(), "sha224": hashes.SHA224(), "sha256": hashes.SHA256(),
            "sha384": hashes.SHA384(), "sha512": hashes.SHA512(), "md5": hashes.MD5()}[name]


class _Algorithm(core.Sequence):
    _fields = [("algorithm", core.ObjectIdentifier), ("parameters", core.Any, {"optional": True})]


class _DigestInfo(core.Sequence):
    _fields = [("digest_algorithm", _Algorithm), ("digest", core.OctetString)]


def digest_info(algorithm, digest, parameters=core.Null()):
    """A DigestInfo naming the hash (or, "sha256_rsa", the signature algorithm) with any
    parameters, None for none."""
    if algorithm.endswith("_rsa"):
        oid = algos.SignedDigestAlgorithmId.unmap(algorithm)
    else:
        oid = algos.DigestAlgorithmId.unmap(algorithm)
    aid = {"algorithm": oid}
    if parameters is not None:
        aid["parameters"] = parameters
    return _DigestInfo({"digest_algorithm": aid, "digest": digest}).dump()


def forgeries():
    key = rsa.generate_private_key(public_exponent=3, key_size=2048)
    numbers = key.private_numbers()
    n, d = numbers.public_numbers.n, numbers.d
    k = (n.bit_length() + 7) // 8
    digest = hashlib.sha256(b"forged message").digest()
    good = digest_info("sha256", digest)
    print("key", der_public(key.public_key()), digest.hex())

    def block(t, pad=None, kind=b"\x01"):
        pad = pad if pad is not None else b"\xff" * (k - 3 - len(t))
        return b"\x00" + kind + pad + b"\x00" + t

    # The outer length in long form, as a lax parser would take it.
    long_form = good[:1] + b"\x81" + good[1:]
    params_garbage = digest_info("sha256", digest, core.OctetString(b"\x07" * 12))
    null_garbage = bytes(good).replace(b"\x05\x00", b"\x05\x04" + b"\x00" * 4, 1)
    cases = [
        ("accept-null", block(good)),
        ("accept-absent", block(digest_info("sha256", digest, None))),
        ("accept-sigalg", block(digest_info("sha256_rsa", digest))),
        ("refuse-padding-garbage", block(good, b"\xff" * 20 + b"\x5a" * 8 + b"\xff" * (k - 3 - len(good) - 28))),
        ("refuse-after", block(good + b"\xa5" * 16)),
        ("refuse-params-garbage", block(params_garbage)),
        ("refuse-null-garbage", block(null_garbage)),
        ("refuse-long-length", block(long_form)),
        ("refuse-trailing-zeros", block(good + b"\x00\x00")),
        ("refuse-bare-digest", block(digest)),
        ("refuse-block-type-2", block(good, kind=b"\x02")),
        ("refuse-short-padding", b"\x00\x01" + b"\xff" * 7 + b"\x00" + b"\x00" * (k - 10 - len(good)) + good),
        ("refuse-sha1-info", block(digest_info("sha1", hashlib.sha1(b"forged message").digest()))),
        ("refuse-md5-named", block(digest_info("md5", digest))),
    ]
    for name, em in cases:
        assert len(em) == k, name
        print(name, format(pow(int.from_bytes(em, "big"), d, n), "x").zfill(2 * k))


def rsa_peer(message):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    print("key", der_private(key))
    for name in ("sha1", "sha224", "sha256", "sha384", "sha512"):
        print("pkcs1", name, key.sign(message, padding.PKCS1v15(), hash_of(name)).hex())
    for name in ("sha256", "sha384", "sha512"):
        for salt in (padding.PSS.MAX_LENGTH, 0):
            pss = padding.PSS(mgf=padding.MGF1(hash_of(name)), salt_length=salt)
            print("pss", name, key.sign(message, pss, hash_of(name)).hex())


def rsa_verify(der, scheme, name, message, signature):
    key = load(der)
    public = key.public_key() if hasattr(key, "public_key") else key
    if scheme == "pss":
        pad = padding.PSS(mgf=padding.MGF1(hash_of(name)), salt_length=padding.PSS.AUTO)
    else:
        pad = padding.PKCS1v15()
    try:
        public.verify(signature, message, pad, hash_of(name))
        print("ok")
    except InvalidSignature:
        print("bad")


def oaep(scheme):
    h = hashes.SHA1() if scheme == "oaep-sha1" else hashes.SHA256()
    return padding.OAEP(mgf=padding.MGF1(h), algorithm=h, label=None)


def rsa_encrypt(der, scheme, message):
    key = load(der)
    public = key.public_key() if hasattr(key, "public_key") else key
    if scheme == "raw":
        p = public.public_numbers()
        k = (p.n.bit_length() + 7) // 8
        print(format(pow(int.from_bytes(message, "big"), p.e, p.n), "x").zfill(2 * k))
        return
    pad = padding.PKCS1v15() if scheme == "pkcs1" else oaep(scheme)
    print(public.encrypt(message, pad).hex())


def rsa_decrypt(der, scheme, ciphertext):
    key = load(der)
    pad = padding.PKCS1v15() if scheme == "pkcs1" else oaep(scheme)
    try:
        print(key.decrypt(ciphertext, pad).hex())
    except ValueError:
        print("refused")


def jwk():
    from jwcrypto import jwk as jw
    key = jw.JWK.generate(kty="RSA", size=2048)
    private = json.loads(key.export_private())
    print("private", json.dumps(private, separators=(",", ":")))
    print("public", key.export_public())
    numbers = key.get_op_key("sign").private_numbers()
    print("numbers", " ".join(format(v, "x") for v in (numbers.public_numbers.n, numbers.public_numbers.e,
                                                         numbers.d, numbers.p, numbers.q, numbers.dmp1,
                                                         numbers.dmq1, numbers.iqmp)))


CURVES = {"secp192r1": ec.SECP192R1, "secp256r1": ec.SECP256R1, "secp384r1": ec.SECP384R1,
          "secp521r1": ec.SECP521R1, "brainpoolP256r1": ec.BrainpoolP256R1,
          "brainpoolP384r1": ec.BrainpoolP384R1, "brainpoolP512r1": ec.BrainpoolP512R1}


def point(public):
    if isinstance(public, (x25519.X25519PublicKey, x448.X448PublicKey)):
        return public.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw).hex()
    return public.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex()


def new_key(curve):
    if curve == "x25519":
        return x25519.X25519PrivateKey.generate()
    if curve == "x448":
        return x448.X448PrivateKey.generate()
    return ec.generate_private_key(CURVES[curve]())


def ec_peer(curve, message):
    key = new_key(curve)
    print("key", der_private(key), point(key.public_key()))
    for name in ("sha1", "sha224", "sha256", "sha384", "sha512"):
        print("ecdsa", name, key.sign(message, ec.ECDSA(hash_of(name))).hex())


def ec_verify(der, name, message, signature):
    key = load(der)
    public = key.public_key() if hasattr(key, "public_key") else key
    try:
        public.verify(signature, message, ec.ECDSA(hash_of(name)))
        print("ok")
    except InvalidSignature:
        print("bad")


def ecdh(curve, peer):
    key = new_key(curve)
    if curve == "x25519":
        secret = key.exchange(x25519.X25519PublicKey.from_public_bytes(peer))
    elif curve == "x448":
        secret = key.exchange(x448.X448PublicKey.from_public_bytes(peer))
    else:
        secret = key.exchange(ec.ECDH(), ec.EllipticCurvePublicKey.from_encoded_point(CURVES[curve](), peer))
    print(point(key.public_key()), secret.hex())


def pure_curve(name):
    import ecdsa
    return getattr(ecdsa.curves, name.upper().replace("R1", "r1"))


def pure_sign(curve, name, message):
    import ecdsa
    from ecdsa.util import sigencode_der
    key = ecdsa.SigningKey.generate(curve=pure_curve(curve))
    signature = key.sign_deterministic(message, hashfunc=getattr(hashlib, name), sigencode=sigencode_der)
    print(format(key.privkey.secret_multiplier, "x"), key.get_verifying_key().to_string("uncompressed").hex(),
          signature.hex())


def pure_verify(curve, peer, name, message, signature):
    import ecdsa
    from ecdsa.util import sigdecode_der
    key = ecdsa.VerifyingKey.from_string(peer, curve=pure_curve(curve))
    try:
        key.verify(signature, message, hashfunc=getattr(hashlib, name), sigdecode=sigdecode_der)
        print("ok")
    except ecdsa.BadSignatureError:
        print("bad")


def pure_ecdh(curve, peer):
    import ecdsa
    from ecdsa.ecdh import ECDH
    exchange = ECDH(curve=pure_curve(curve))
    exchange.generate_private_key()
    exchange.load_received_public_key_bytes(peer)
    print(exchange.get_public_key().to_string("uncompressed").hex(), exchange.generate_sharedsecret_bytes().hex())


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "forgeries":
        forgeries()
    elif command == "rsa-peer":
        rsa_peer(bytes.fromhex(args[0]))
    elif command == "rsa-verify":
        rsa_verify(args[0], args[1], args[2], bytes.fromhex(args[3]), bytes.fromhex(args[4]))
    elif command == "rsa-encrypt":
        rsa_encrypt(args[0], args[1], bytes.fromhex(args[2]))
    elif command == "rsa-decrypt":
        rsa_decrypt(args[0], args[1], bytes.fromhex(args[2]))
    elif command == "jwk":
        jwk()
    elif command == "ec-peer":
        if len(args) > 2:
            ec_verify(args[2], "sha256", bytes.fromhex(args[1]), bytes.fromhex(args[3]))
        ec_peer(args[0], bytes.fromhex(args[1]))
    elif command == "ec-verify":
        ec_verify(args[0], args[1], bytes.fromhex(args[2]), bytes.fromhex(args[3]))
    elif command == "ecdh":
        ecdh(args[0], bytes.fromhex(args[1]))
    elif command == "pure-sign":
        if len(args) > 3:
            pure_verify(args[0], bytes.fromhex(args[3]), args[1], bytes.fromhex(args[2]), bytes.fromhex(args[4]))
        pure_sign(args[0], args[1], bytes.fromhex(args[2]))
    elif command == "pure-verify":
        pure_verify(args[0], bytes.fromhex(args[1]), args[2], bytes.fromhex(args[3]), bytes.fromhex(args[4]))
    elif command == "pure-ecdh":
        pure_ecdh(args[0], bytes.fromhex(args[1]))


main()
