"""Outside references for the elliptic-curve tests.

params NAME            domain parameters from `openssl ecparam -param_enc explicit` (DER),
                       each hex, then whether sympy finds n prime
mul CURVE K...         x and y of K*G by python3-ecdsa (CURVE as ecdsa names it)
derive CURVE K...      x and y of K*G by python3-cryptography's derive_private_key
xpub 25519|448 K...    the public key of each private key K (bytes as hex) by python3-cryptography
xdh 25519|448 K U...   the shared secret of each pair of private bytes K and peer bytes U, or "error"
iterate 25519|448 N    the RFC 7748 iterated value after N rounds, by python3-cryptography
"""
import subprocess
import sys


def tlv(data, pos):
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    return tag, data[pos:pos + length], pos + length


def items(data):
    out, pos = [], 0
    while pos < len(data):
        tag, value, pos = tlv(data, pos)
        out.append(value)
    return out


def params(name):
    import sympy
    der = subprocess.run(["openssl", "ecparam", "-name", name, "-param_enc", "explicit", "-outform", "DER"],
                         capture_output=True, check=True).stdout
    top = items(tlv(der, 0)[1])
    p = items(top[1])[1]
    curve = items(top[2])
    seed = curve[2][1:] if len(curve) > 2 else b""
    g = top[3]
    half = (len(g) - 1) // 2
    n = int.from_bytes(top[4], "big")
    values = [int.from_bytes(p, "big"), int.from_bytes(curve[0], "big"), int.from_bytes(curve[1], "big"),
              int.from_bytes(g[1:1 + half], "big"), int.from_bytes(g[1 + half:], "big"), n,
              int.from_bytes(top[5], "big")]
    print(" ".join(format(v, "x") for v in values), seed.hex() or "-", "prime" if sympy.isprime(n) else "composite")


def mul(curve, scalars):
    import ecdsa
    g = getattr(ecdsa.curves, curve).generator
    for k in scalars:
        q = g * int(k, 16)
        print(format(q.x(), "x"), format(q.y(), "x"))


def derive(curve, scalars):
    from cryptography.hazmat.primitives.asymmetric import ec
    c = getattr(ec, curve)()
    for k in scalars:
        q = ec.derive_private_key(int(k, 16), c).public_key().public_numbers()
        print(format(q.x, "x"), format(q.y, "x"))


def xclasses(which):
    if which == "25519":
        from cryptography.hazmat.primitives.asymmetric import x25519 as m
        return m.X25519PrivateKey, m.X25519PublicKey
    from cryptography.hazmat.primitives.asymmetric import x448 as m
    return m.X448PrivateKey, m.X448PublicKey


def raw(key):
    from cryptography.hazmat.primitives import serialization as s
    return key.public_bytes(s.Encoding.Raw, s.PublicFormat.Raw)


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "params":
        params(args[0])
    elif cmd == "mul":
        mul(args[0], args[1:])
    elif cmd == "derive":
        derive(args[0], args[1:])
    elif cmd == "xpub":
        priv, _ = xclasses(args[0])
        for k in args[1:]:
            print(raw(priv.from_private_bytes(bytes.fromhex(k)).public_key()).hex())
    elif cmd == "xdh":
        priv, pub = xclasses(args[0])
        for k, u in zip(args[1::2], args[2::2]):
            try:
                key = priv.from_private_bytes(bytes.fromhex(k))
                print(key.exchange(pub.from_public_bytes(bytes.fromhex(u))).hex())
            except Exception:
                print("error")
    elif cmd == "iterate":
        priv, pub = xclasses(args[0])
        size = 32 if args[0] == "25519" else 56
        k = u = bytes([9 if size == 32 else 5]) + bytes(size - 1)
        for _ in range(int(args[1])):
            k, u = priv.from_private_bytes(k).exchange(pub.from_public_bytes(u)), k
        print(k.hex())


main()
