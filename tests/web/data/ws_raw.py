# Bad input for the WebSocket echo server of the web tests, from a plain socket, and the
# system's own client's upgrade replayed byte for byte (case "own-client").
# Usage: ws_raw.py PORT CASE
# Keeps a good connection open beside the one that misbehaves and checks that it still echoes
# afterwards. Prints what the misbehaving connection got back: "status N" for a refused
# handshake (and the version header when there is one), "close N" for each close frame, then
# "eof" when the server closed the connection, "held" when it did not within 30 s, and finally
# "other ok" when the good connection still works.
import base64
import os
import socket
import struct
import sys
import zlib

PORT = int(sys.argv[1])
CASE = sys.argv[2]
KEY = base64.b64encode(os.urandom(16)).decode()


def request(headers):
    lines = ["GET /web/websocket.script HTTP/1.1", "Host: 127.0.0.1:%d" % PORT] + headers
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def standard(extra=()):
    return ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Key: " + KEY,
            "Sec-WebSocket-Version: 13"] + list(extra)


def frame(first, payload, mask=True, length=None):
    n = len(payload) if length is None else length
    bit = 0x80 if mask else 0
    if n < 126:
        head = struct.pack("!BB", first, bit | n)
    elif n < 65536:
        head = struct.pack("!BBH", first, bit | 126, n)
    else:
        head = struct.pack("!BBQ", first, bit | 127, n)
    if not mask:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


class Peer:
    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=30)
        self.buffer = b""

    def handshake(self, headers):
        self.sock.sendall(request(headers))
        return self.handshake_answer()

    def handshake_answer(self):
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                break
            self.buffer += chunk
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        return head.decode("latin-1").split("\r\n")

    def read_all(self):
        """Everything until the server closes; False when it does not within the time-out."""
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return True
                self.buffer += chunk
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True

    def frames(self):
        out = []
        data = self.buffer
        while len(data) >= 2:
            first, second = data[0], data[1]
            n = second & 0x7F
            at = 2
            if n == 126:
                n = struct.unpack("!H", data[2:4])[0]
                at = 4
            elif n == 127:
                n = struct.unpack("!Q", data[2:10])[0]
                at = 10
            if second & 0x80:
                at += 4
            out.append((first, data[at:at + n]))
            data = data[at + n:]
        return out

    def echo(self, text):
        self.sock.sendall(frame(0x81, text))
        need = len(text) + 2
        while len(self.buffer) < need:
            chunk = self.sock.recv(65536)
            if not chunk:
                return False
            self.buffer += chunk
        got, self.buffer = self.buffer[:need], self.buffer[need:]
        return got == bytes([0x81, len(text)]) + text


def main():
    other = Peer()
    if not other.handshake(standard())[0].startswith("HTTP/1.1 101") or not other.echo(b"before"):
        print("other connection did not start")
        return 1

    peer = Peer()
    refusals = {
        "no-version": ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Key: " + KEY],
        "version-8": ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Key: " + KEY,
                      "Sec-WebSocket-Version: 8"],
        "foreign-origin": standard(["Origin: http://evil.example.com"]),
    }
    if CASE == "own-client":
        # Byte for byte the upgrade request of the system's own client (no Origin), then an
        # unmasked text frame as that client sends it; the echo comes back compressed.
        peer.sock.sendall(b"GET /web/websocket.script HTTP/1.1\r\n"
                          b"Accept-Encoding: gzip\r\n"
                          b"Connection: Upgrade\r\n"
                          b"Host: 127.0.0.1\r\n"
                          b"Sec-WebSocket-Extensions: permessage-deflate;client_max_window_bits\r\n"
                          b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          b"Sec-WebSocket-Protocol: chat, superchat\r\n"
                          b"Sec-WebSocket-Version: 13\r\n"
                          b"Upgrade: websocket\r\n"
                          b"\r\n")
        lines = peer.handshake_answer()
        print("status %s" % lines[0].split(" ", 1)[1])
        for line in sorted(lines[1:]):
            if line.lower().startswith("sec-websocket"):
                print(line)
        text = b'{ "mode": "raceState" }' * 20
        peer.sock.sendall(frame(0x81, text, mask=False) + frame(0x88, b"\x03\xe8", mask=False))
        closed = peer.read_all()
        inflater = zlib.decompressobj(-15)
        for first, payload in peer.frames():
            if first == 0xC1:
                same = inflater.decompress(payload + b"\x00\x00\xff\xff") == text
                print("compressed echo %s" % ("ok" if same else "differs"))
            else:
                print("frame %02x" % first)
        print("eof" if closed else "held")
    elif CASE in refusals:
        lines = peer.handshake(refusals[CASE])
        print("status %s" % lines[0].split(" ")[1])
        for line in lines[1:]:
            if line.lower().startswith("sec-websocket-version:"):
                print(line)
            if line.lower().startswith("sec-websocket-accept:"):
                print("accepted anyway")
    else:
        extensions = ["Sec-WebSocket-Extensions: permessage-deflate"] if CASE == "bad-deflate" else []
        lines = peer.handshake(standard(extensions))
        if not lines[0].startswith("HTTP/1.1 101"):
            print("handshake failed: " + lines[0])
            return 1
        sends = {
            # A fragment of 600,000 bytes, then one that would take the message past the limit
            # of 1,000,000: its header alone is sent.
            "fragments-over-limit": frame(0x01, b"a" * 600000) + struct.pack("!BBQ", 0x80, 0xFF, 600000),
            "length-2^63": struct.pack("!BBQ", 0x81, 0xFF, 1 << 63),
            "ping-126": frame(0x89, b"p" * 126),
            "rsv2": frame(0xA1, b"x"),
            "opcode-3": frame(0x83, b"x"),
            "bad-deflate": frame(0xC1, b"\xff\xff\xff\xff"),
            "mid-frame": frame(0x81, b"hello")[:8],
            "unmasked": frame(0x81, b"plain", mask=False) + frame(0x88, b"\x03\xe8", mask=False),
        }
        peer.sock.sendall(sends[CASE])
        closed = peer.read_all()
        for first, payload in peer.frames():
            if first == 0x88:
                print("close %d" % struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else "close")
            else:
                print("frame %02x %s" % (first, payload[:20].decode("latin-1")))
        print("eof" if closed else "held")

    print("other ok" if other.echo(b"after") else "other broken")
    return 0


sys.exit(main())
