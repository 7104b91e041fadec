#!/usr/bin/python3
# A TLS 1.3 server on 127.0.0.1 for one connection whose ServerHello breaks a rule, and which
# prints what the client does about it, one line each:
#   hello <n>            the client's n-th ClientHello
#   alert <level> <description>   a plain alert from the client
#   closed               the client closed the connection
# Usage: hostile_server.py <port> <case>
# Cases: the ServerHello's key_share entry (x25519 ones answer the client's x25519 share; p256
# ones first ask for a secp256r1 share with a HelloRetryRequest), or a second extension:
#   good-x25519 x25519-zero x25519-one x25519-minus-one x25519-short
#   good-p256 p256-off-curve p256-zero p256-short
#   two-supported-versions two-key-shares two-unknown
import os
import socket
import sys

RETRY_RANDOM = bytes.fromhex("cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c")
X25519_GOOD = bytes.fromhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a")
P256_GOOD = bytes.fromhex(
    "04"
    "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5"
)

SHARES = {
    "good-x25519": (0x1D, X25519_GOOD),
    "x25519-zero": (0x1D, bytes(32)),
    "x25519-one": (0x1D, b"\x01" + bytes(31)),
    "x25519-minus-one": (0x1D, b"\xec" + b"\xff" * 30 + b"\x7f"),
    "x25519-short": (0x1D, X25519_GOOD[:31]),
    "good-p256": (0x17, P256_GOOD),
    "p256-off-curve": (0x17, P256_GOOD[:-1] + bytes([P256_GOOD[-1] ^ 1])),
    "p256-zero": (0x17, bytes(65)),
    "p256-short": (0x17, P256_GOOD[:31]),
}


def u16(n):
    return n.to_bytes(2, "big")


def extension(kind, value):
    return u16(kind) + u16(len(value)) + value


def key_share(group, key):
    return extension(51, u16(group) + u16(len(key)) + key)


def server_hello(random, session_id, extensions):
    body = b"\x03\x03" + random + bytes([len(session_id)]) + session_id + b"\x13\x01\x00"
    body += u16(len(extensions)) + extensions
    return b"\x02" + len(body).to_bytes(3, "big") + body


class Connection:
    def __init__(self, conn):
        self.conn = conn
        self.buffered = b""

    def record(self):
        while len(self.buffered) < 5 or len(self.buffered) < 5 + int.from_bytes(self.buffered[3:5], "big"):
            try:
                chunk = self.conn.recv(65536)
            except OSError:
                return None
            if not chunk:
                return None
            self.buffered += chunk
        length = int.from_bytes(self.buffered[3:5], "big")
        found = (self.buffered[0], self.buffered[5 : 5 + length])
        self.buffered = self.buffered[5 + length :]
        return found

    def send(self, message):
        self.conn.sendall(b"\x16\x03\x03" + u16(len(message)) + message)

    # The next ClientHello's session id; None when the client sent something else.
    def client_hello(self, number):
        message = b""
        while True:
            found = self.record()
            if found is None:
                print("closed", flush=True)
                return None
            if found[0] == 20:
                continue
            if found[0] == 21:
                print("alert", found[1][0], found[1][1], flush=True)
                return None
            message += found[1]
            if len(message) >= 4 and len(message) >= 4 + int.from_bytes(message[1:4], "big"):
                break
        print("hello", number, flush=True)
        return message[4 + 2 + 32 + 1 : 4 + 2 + 32 + 1 + message[4 + 2 + 32]]

    # What the client answers: its alert, or the close.
    def report(self):
        while True:
            found = self.record()
            if found is None:
                print("closed", flush=True)
                return
            if found[0] == 21:
                print("alert", found[1][0], found[1][1], flush=True)
                return


def main():
    port, case = int(sys.argv[1]), sys.argv[2]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    conn, _ = listener.accept()
    conn.settimeout(20)
    peer = Connection(conn)
    session_id = peer.client_hello(1)
    if session_id is None:
        return
    versions = extension(43, b"\x03\x04")
    group, key = SHARES.get(case, SHARES["good-x25519"])
    if group == 0x17:
        peer.send(server_hello(RETRY_RANDOM, session_id, versions + extension(51, u16(0x17))))
        session_id = peer.client_hello(2)
        if session_id is None:
            return
    extensions = versions + key_share(group, key)
    if case == "two-supported-versions":
        extensions += versions
    elif case == "two-key-shares":
        extensions += key_share(group, key)
    elif case == "two-unknown":
        extensions = extension(0x7A7A, b"") + extensions + extension(0x7A7A, b"\x01")
    peer.send(server_hello(os.urandom(32), session_id, extensions))
    # Nothing follows: a client that takes this hello waits in vain and ends at the close.
    conn.shutdown(socket.SHUT_WR)
    peer.report()
    conn.close()


main()
