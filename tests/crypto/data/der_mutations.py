#!/usr/bin/python3
# Re-encodes a DER certificate (hex on stdin) with one field in a form that is
# BER but not DER, one certificate per line on stdout as "name hex". The tree
# is taken apart and written again with every length recomputed, so only the
# named field changes form; "same" writes the certificate unchanged.
import sys


class Node:
    def __init__(self, ident, value, kids):
        self.ident = ident  # identifier octets
        self.value = value  # contents of a primitive
        self.kids = kids  # children of a constructed, else None
        self.length = None  # a length form of its own: "long", "zero", "indefinite"


def parse(b, i, end):
    out = []
    while i < end:
        s = i
        i += 1
        if b[s] & 0x1F == 0x1F:
            while b[i] & 0x80:
                i += 1
            i += 1
        ident = b[s:i]
        n = b[i]
        i += 1
        if n & 0x80:
            k = n & 0x7F
            n = int.from_bytes(b[i:i + k], "big")
            i += k
        if ident[0] & 0x20:
            out.append(Node(ident, None, parse(b, i, i + n)))
        else:
            out.append(Node(ident, b[i:i + n], None))
        i += n
    return out


def length(n, form):
    if form == "indefinite":
        return b"\x80"
    if form == "zero":
        body = b"\x00" + n.to_bytes(max(1, (n.bit_length() + 7) // 8), "big")
        return bytes([0x80 | len(body)]) + body
    if n < 0x80 and form != "long":
        return bytes([n])
    body = n.to_bytes(max(1, (n.bit_length() + 7) // 8), "big")
    return bytes([0x80 | len(body)]) + body


def encode(node):
    body = node.value if node.kids is None else b"".join(encode(k) for k in node.kids)
    out = node.ident + length(len(body), node.length) + body
    return out + b"\x00\x00" if node.length == "indefinite" else out


def at(root, path):
    node = root
    for i in path:
        node = node.kids[i]
    return node


def extension(cert, oid):
    tbs = cert.kids[0]
    for ext in tbs.kids[-1].kids[0].kids:
        if ext.kids[0].value == oid:
            return ext
    raise SystemExit("no extension " + oid.hex())


def inner(octets):
    # The element an extnValue or a key's BIT STRING holds, taken apart.
    return parse(octets, 0, len(octets))[0]


BASIC_CONSTRAINTS = bytes.fromhex("551d13")
KEY_USAGE = bytes.fromhex("551d0f")
SUBJECT_KEY_ID = bytes.fromhex("551d0e")


def mutate(name, der):
    cert = parse(der, 0, len(der))[0]
    tbs = cert.kids[0]
    if name == "same":
        pass
    elif name == "short-length-in-long-form":
        at(cert, [0, 1]).length = "long"
    elif name == "length-with-leading-zero":
        cert.length = "zero"
    elif name == "indefinite-length":
        at(cert, [0, 4]).length = "indefinite"
    elif name == "boolean-01-critical":
        ext = extension(cert, BASIC_CONSTRAINTS)
        assert ext.kids[1].value == b"\xff"
        ext.kids[1].value = b"\x01"
    elif name == "boolean-01-in-extension-value":
        ext = extension(cert, BASIC_CONSTRAINTS)
        value = inner(ext.kids[-1].value)
        assert value.kids[0].value == b"\xff"
        value.kids[0].value = b"\x01"
        ext.kids[-1].value = encode(value)
    elif name == "default-critical-false":
        ext = extension(cert, SUBJECT_KEY_ID)
        assert len(ext.kids) == 2
        ext.kids.insert(1, Node(b"\x01", b"\x00", None))
    elif name == "version-1-written-out" or name == "version-1":
        del tbs.kids[-1]  # the extensions
        if name == "version-1":
            del tbs.kids[0]
        else:
            tbs.kids[0].kids[0].value = b"\x00"
    elif name == "set-out-of-order" or name == "set-in-order":
        # subjectDirectoryAttributes with one attribute of two values, a SET OF PrintableString
        # { "F", "M" } (1.3.6.1.5.5.7.9.3, gender).
        items = [Node(b"\x13", b"F", None), Node(b"\x13", b"M", None)]
        if name == "set-out-of-order":
            items.reverse()
        kind = Node(b"\x06", bytes.fromhex("2b06010505070903"), None)
        value = Node(b"\x30", None, [Node(b"\x30", None, [kind, Node(b"\x31", None, items)])])
        oid = Node(b"\x06", bytes.fromhex("551d09"), None)
        tbs.kids[-1].kids[0].kids.append(Node(b"\x30", None, [oid, Node(b"\x04", encode(value), None)]))
    elif name == "integer-with-leading-00":
        serial = at(cert, [0, 1])
        assert serial.value[0] < 0x80
        serial.value = b"\x00" + serial.value
    elif name == "integer-with-leading-ff" or name == "negative-integer":
        at(cert, [0, 1]).value = b"\xff\xff\x7f" if name == "integer-with-leading-ff" else b"\xff\x7f"
    elif name == "key-integer-with-leading-00":
        key = at(cert, [0, 6, 1])
        rsa = inner(key.value[1:])
        rsa.kids[0].value = b"\x00" + rsa.kids[0].value
        key.value = b"\x00" + encode(rsa)
    elif name == "bit-string-unused-bit-set":
        ext = extension(cert, KEY_USAGE)
        bits = inner(ext.kids[-1].value)
        assert bits.value[0] > 0
        bits.value = bits.value[:-1] + bytes([bits.value[-1] | 1])
        ext.kids[-1].value = encode(bits)
    elif name == "tag-in-long-form":
        at(cert, [0, 2, 1]).ident = b"\x1f\x05"  # the NULL of the RSA algorithm
    elif name == "null-with-contents":
        at(cert, [0, 2, 1]).value = b"\x00"
    elif name == "constructed-octet-string":
        ext = extension(cert, SUBJECT_KEY_ID)
        ext.kids[-1] = Node(b"\x24", None, [Node(b"\x04", ext.kids[-1].value, None)])
    elif name == "oid-arc-with-leading-zero-group":
        oid = at(cert, [0, 2, 0])
        oid.value = oid.value[:1] + b"\x80" + oid.value[1:]
    else:
        raise SystemExit("unknown " + name)
    return encode(cert)


der = bytes.fromhex(sys.stdin.read().strip())
for name in sys.argv[1:]:
    print(name, mutate(name, der).hex())
