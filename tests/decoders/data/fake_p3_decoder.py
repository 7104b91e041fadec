#!/usr/bin/python3
"""A stand-in P3 / TranX decoder on a loopback TCP port (or a serial device).

It checks the host's first contact, answers it, sends passings (live and
resent), status and signal records, and line faults, then falls silent until
the host reconnects. Every passing it sends is printed as
"SENT <number> <transponder> <decoder ms> <hits> <flags>"; the last line is
"RESULT ok" or "RESULT fail: <why>".

usage: fake_p3_decoder.py tcp <version> <offset ms> <last number> [limits]
       fake_p3_decoder.py serial|silent <device> <version> <offset ms> <last number>
"""
import os
import random
import socket
import sys
import time

from decoder_crc import crc

START, END, ESC = 0x8E, 0x8F, 0x8D


def le(value, width):
    return bytes((value >> (8 * i)) & 0xFF for i in range(width))


def encode(tor, fields, version, flags=0, bad_crc=False):
    body = bytearray([START, version, 0, 0, 0, 0]) + le(flags, 2) + le(tor, 2)
    for fid, data in fields:
        body += bytes([fid, len(data)]) + data
    body.append(END)
    body[2:4] = le(len(body), 2)
    c = crc(body)
    if bad_crc:
        c ^= 0x0100
    body[4:6] = le(c, 2)
    line = bytearray([START])
    for b in body[1:-1]:
        if b in (ESC, START, END):
            line += bytes([ESC, b + 0x20])
        else:
            line.append(b)
    line.append(END)
    return bytes(line)


def decode(line):
    raw = bytearray([line[0]])
    i = 1
    while i < len(line):
        b = line[i]
        if b == ESC and i + 1 < len(line):
            raw.append((line[i + 1] - 0x20) & 0xFF)
            i += 2
        else:
            raw.append(b)
            i += 1
    if raw[0] != START or len(raw) < 11:
        raise ValueError("bad record %s" % line.hex())
    length = raw[2] | raw[3] << 8
    if length != len(raw):
        raise ValueError("bad length")
    c = raw[4] | raw[5] << 8
    check = bytearray(raw)
    check[4:6] = b"\0\0"
    if crc(check) != c:
        raise ValueError("bad crc")
    version = raw[1]
    tor = raw[8] | raw[9] << 8
    fields = []
    i = 10
    while i < len(raw) - 1:
        fid, n = raw[i], raw[i + 1]
        fields.append((fid, bytes(raw[i + 2:i + 2 + n])))
        i += 2 + n
    return version, tor, fields


def value(fields, fid):
    for f, data in fields:
        if f == fid and len(data) in (1, 2, 4, 8):
            return int.from_bytes(data, "little")
    return 0


class Link:
    def __init__(self, read, write):
        self.read_some, self.write = read, write
        self.pending = bytearray()

    def record(self, timeout):
        deadline = time.time() + timeout
        while True:
            if START in self.pending:
                start = self.pending.index(START)
                if END in self.pending[start:]:
                    end = self.pending.index(END, start)
                    line = bytes(self.pending[start:end + 1])
                    del self.pending[:end + 1]
                    return decode(line)
            left = deadline - time.time()
            if left <= 0:
                return None
            data = self.read_some(left)
            if data is None:
                return "closed"
            self.pending += data


class Fake:
    def __init__(self, version, offset_ms, last_number):
        self.version = version
        self.offset_ms = offset_ms
        self.last_number = last_number
        self.passings = {}
        self.errors = []

    def now_us(self):
        return int(time.time() * 1e6) - self.offset_ms * 1000

    def fail(self, text):
        self.errors.append(text)

    def make_passing(self, number, transponder, hits, flags=0, us=None):
        us = self.now_us() if us is None else us
        self.passings[number] = (transponder, us, hits, flags)

    def passing_record(self, number, resent=False):
        transponder, us, hits, flags = self.passings[number]
        if resent:
            flags |= 2
        print("SENT %d %d %d %d %d" % (number, transponder, us // 1000, hits, flags), flush=True)
        fields = [(1, le(number, 4)), (3, le(transponder, 4)), (19, b"\x8e\x8f"), (4, le(us, 8)),
                  (5, le(0x8D8E8F, 4)), (6, le(hits, 2)), (8, le(flags, 2)), (129, b"")]
        return encode(1, fields, self.version)

    def answer(self, link, record):
        """Answers a resend request; anything else is left to the caller."""
        version, tor, fields = record
        if tor == 4:
            first, last = value(fields, 1), value(fields, 2) or value(fields, 1)
            for n in range(first, last + 1):
                if n in self.passings:
                    link.write(self.passing_record(n, resent=True))
            return True
        return False

    def serve(self, link, seconds):
        """Answers resend requests for the given time."""
        end = time.time() + seconds
        while time.time() < end:
            record = link.record(end - time.time())
            if record is None or record == "closed":
                return record
            if not self.answer(link, record):
                self.fail("unexpected record %d" % record[1])
        return None

    def first_contact(self, link, timeout=10):
        expected = [(3, [1, 2, 3, 4, 8, 10, 12])] + [(18, [3, 4, 5])] + [(36, [1, 2, 3, 4, 8, 10, 12])] * 10
        if self.last_number:
            expected.append((21, [3, 4]))
        for tor, ids in expected:
            record = link.record(timeout if (tor, ids) == expected[0] else 10)
            if record is None or record == "closed":
                self.fail("first contact ended early, waiting for TOR %d" % tor)
                return
            version, got_tor, fields = record
            if version != self.version:
                self.fail("version byte %d" % version)
            if got_tor != tor or [f for f, _ in fields] != ids:
                self.fail("got TOR %d %s, wanted %d %s" % (got_tor, [f for f, _ in fields], tor, ids))
            if tor == 18:
                if [int.from_bytes(d, "little") for _, d in fields] != [40, 40, 5000] or \
                        any(len(d) != 4 for _, d in fields):
                    self.fail("timing settings %s" % fields)
            elif any(len(d) for _, d in fields):
                self.fail("fields of TOR %d are not empty" % tor)

    def limits(self, link):
        """A session far ahead, then gaps above and at the request limit."""
        self.first_contact(link)
        for _ in range(10):
            link.write(encode(36, [(1, le(self.now_us(), 8))], self.version))
        link.write(encode(21, [(3, le(1, 4)), (4, le(5000, 4))], self.version))
        self.expect_resend(link, 4000, 5000)
        self.make_passing(20001, 5, 1)
        link.write(self.passing_record(20001))
        self.make_passing(30001, 6, 1)
        link.write(self.passing_record(30001))
        self.expect_resend(link, 20002, 30000)

    def expect_resend(self, link, first, last):
        record = link.record(10)
        if record is None or record == "closed" or record[1] != 4:
            self.fail("no resend request for %d..%d: %s" % (first, last, record))
        elif (value(record[2], 1), value(record[2], 2)) != (first, last):
            self.fail("resend request for %d..%d" % (value(record[2], 1), value(record[2], 2)))

    def run(self, link, reconnect):
        self.first_contact(link)
        link.write(encode(3, [(1, b"\x12"), (2, b"fake"), (3, "2.5".encode())], self.version))
        for _ in range(10):
            link.write(encode(36, [(1, le(self.now_us(), 8))], self.version))
            time.sleep(0.02)
        # The host knows number last_number; the decoder's session went on.
        base = self.last_number
        for n in range(base + 1, base + 6):
            self.make_passing(n, 0x8E8F00 + n, 3, us=self.now_us() - 60000 + n)
        link.write(encode(21, [(3, le(1, 4)), (4, le(base + 5, 4))], self.version))
        self.serve(link, 1.0)
        # Live passings: one split byte by byte, two in one write, a gap.
        self.make_passing(base + 6, 0x8D8D8D, 5)
        for b in self.passing_record(base + 6):
            link.write(bytes([b]))
        self.make_passing(base + 7, 0x8F, 2, flags=1)
        self.make_passing(base + 8, 4242, 9)
        link.write(self.passing_record(base + 7) + self.passing_record(base + 8))
        self.make_passing(base + 9, 11, 1)
        self.make_passing(base + 10, 12, 1)
        self.make_passing(base + 11, 13, 1)
        link.write(self.passing_record(base + 11))
        self.serve(link, 1.0)
        # Line faults: junk, a record that fails its CRC, a cut record.
        link.write(bytes(random.Random(5).randrange(256) for _ in range(300)).replace(bytes([END]), b""))
        link.write(encode(1, [(1, le(999999, 4)), (3, le(999, 4)), (4, le(self.now_us(), 8)), (6, le(1, 2))],
                          self.version, bad_crc=True))
        link.write(encode(1, [(1, le(999998, 4)), (3, le(998, 4))], self.version)[:12])
        link.write(encode(2, [(1, le(7, 2))], self.version))
        link.write(encode(45, [(1, le(440, 2)), (2, le(20, 2)), (3, le(5, 2)), (4, le(0, 1))], self.version))
        link.write(encode(45, [(1, le(440, 2)), (2, le(20, 2)), (3, le(5, 2)), (4, le(0x101, 2))], self.version))
        link.write(encode(24, [], self.version))
        self.make_passing(base + 12, 14, 2)
        link.write(self.passing_record(base + 12))
        self.serve(link, 1.0)
        if not reconnect:
            return
        # Silence: the host gives up on us and connects again; passings made
        # meanwhile come back through the session.
        self.make_passing(base + 13, 15, 2)
        self.make_passing(base + 14, 16, 2)
        end = time.time() + 25
        while time.time() < end:
            record = link.record(end - time.time())
            if record == "closed":
                break
            if record is not None:
                self.answer(link, record)
        else:
            self.fail("no reconnect")
            return
        link = reconnect()
        if link is None:
            self.fail("no second connection")
            return
        record = link.record(10)
        if record is None or record == "closed" or record[1] != 21:
            self.fail("second connection did not ask for the session: %s" % (record,))
            return
        link.write(encode(21, [(3, le(1, 4)), (4, le(base + 14, 4))], self.version))
        self.serve(link, 1.5)


def main():
    mode = sys.argv[1]
    if mode == "tcp":
        version, offset, last = (int(a) for a in sys.argv[2:5])
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(2)
        server.settimeout(20)
        print("PORT %d" % server.getsockname()[1], flush=True)

        def accept():
            try:
                conn, _ = server.accept()
            except socket.timeout:
                return None

            def read(timeout):
                conn.settimeout(max(timeout, 0.01))
                try:
                    data = conn.recv(4096)
                except socket.timeout:
                    return b""
                except OSError:
                    return None
                return data if data else None
            return Link(read, conn.sendall)

        fake = Fake(version, offset, last)
        link = accept()
        if link is None:
            print("RESULT fail: no connection", flush=True)
            return
        if len(sys.argv) > 5 and sys.argv[5] == "limits":
            fake.limits(link)
            # The host's records after the last check are not looked at.
        else:
            fake.run(link, accept)
    else:
        device = sys.argv[2]
        version, offset, last = (int(a) for a in sys.argv[3:6])
        fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
        import select

        def read(timeout):
            ready, _, _ = select.select([fd], [], [], max(timeout, 0.01))
            return os.read(fd, 4096) if ready else b""

        def write(data):
            os.write(fd, data)
        print("READY", flush=True)
        fake = Fake(version, offset, last)
        if mode == "silent":
            # Never answers: the host must start its first contact again.
            link = Link(read, write)
            fake.first_contact(link)
            fake.first_contact(link, 25)
        else:
            fake.run(Link(read, write), None)
    print("RESULT " + ("ok" if not fake.errors else "fail: " + "; ".join(fake.errors)), flush=True)


main()
