#!/usr/bin/python3
"""A UHF RFID reader of the CRC16 protocol, written from the protocol's tables
(frame layout, command and response codes, reader-information record,
tag-report layouts), not from the driver's code. CRCs come from Debian's
python3-crcmod ("crc-16-mcrf4xx").

usage: fake_uhf_reader.py tcp TYPECODE          serves one reader on a loopback
                                                port ("PORT <n>" first)
       fake_uhf_reader.py serial PATH TYPECODE  serves one reader on a terminal
       fake_uhf_reader.py crc HEX...            the CRC of each byte string
       fake_uhf_reader.py response CMD STATUS [DATAHEX]
                                                one response frame
       fake_uhf_reader.py tagnumbers COUNT SEED random EPCs and their tag numbers
       fake_uhf_reader.py collision SEED        two EPCs with one tag number

A frame: Len (the bytes that follow), Adr (0xFF in commands, 0x00 in
responses), Cmd, a status byte in responses only, the data, and the
CRC-16/MCRF4XX of everything before it, low byte first.

While serving, stdout gets "CONNECTED", "RX <hex>" for every frame received
(whole, CRC included), "BADCRC <hex>" and "CLOSED"; stdin takes one order a
line:
  mute / unmute            stop and resume answering
  ignore CMD               leaves the next command CMD unanswered
  send HEX                 raw bytes in one write
  bytewise HEX             raw bytes one write each
  response CMD STATUS HEX  a response frame
  tag KIND ANT EPC [N]     a tag report of reader kind 1 (N: count), 2 (N:
                           RSSI) or 4 (ANT unused)
  drop                     closes the connection (TCP), waits for the next
  quit
Every command is answered with its code, status 0 and no data, except the
reader-information query 0x21, answered with version 2.5, the type code,
power 30, scan time 10 and antenna 1.
"""
import binascii
import os
import random
import select
import socket
import sys
import time

import crcmod.predefined

CRC = crcmod.predefined.mkPredefinedCrcFun("crc-16-mcrf4xx")


def out(line):
    try:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()
    except BrokenPipeError:
        # The test has stopped listening.
        os._exit(0)


def frame(body):
    c = CRC(body)
    return body + bytes([c & 0xFF, c >> 8])


def response(cmd, status, data=b""):
    return frame(bytes([len(data) + 5, 0x00, cmd, status]) + data)


def tag_report(kind, ant, epc, extra):
    if kind == 1:
        data = (b"\x00\x00\x00\x01" + b"\x00\x00\x00\x02" + extra.to_bytes(2, "big") +
                bytes([ant, len(epc)]) + epc)
    elif kind == 2:
        data = bytes([ant, len(epc)]) + epc + bytes([extra])
    else:
        data = epc
    return response(0xEE, 0, data)


def tag_number(epc):
    # The register starts at 0xFFFF and each byte enters at the low end, so
    # the last two bytes are only XORed in: crc_hqx over the rest, seeded
    # with the value 0xFFFF turns into when shifted through two zero bytes.
    return binascii.crc_hqx(epc[:-2], 0x1D0F) ^ int.from_bytes(epc[-2:], "big")


class Reader:
    def __init__(self, type_code):
        self.type_code = type_code
        self.muted = False
        self.ignore = set()
        self.buffer = b""
        self.write = None

    def received(self, data):
        self.buffer += data
        while self.buffer and len(self.buffer) >= self.buffer[0] + 1:
            n = self.buffer[0] + 1
            f, self.buffer = self.buffer[:n], self.buffer[n:]
            if n < 5 or CRC(f[:-2]) != f[-2] | (f[-1] << 8):
                out("BADCRC " + f.hex())
                continue
            out("RX " + f.hex())
            if f[2] in self.ignore:
                self.ignore.discard(f[2])
            elif not self.muted:
                self.answer(f[2])

    def answer(self, cmd):
        if cmd == 0x21:
            data = bytes([2, 5, self.type_code, 0, 0, 0, 30, 10, 1, 0, 0, 0])
            self.write(response(0x21, 0, data))
        else:
            self.write(response(cmd, 0))

    def order(self, line):
        words = line.split()
        if not words:
            return True
        w = words[0]
        if w == "mute":
            self.muted = True
        elif w == "unmute":
            self.muted = False
        elif w == "ignore":
            self.ignore.add(int(words[1], 0))
        elif w == "send":
            self.write(bytes.fromhex(words[1]))
        elif w == "bytewise":
            for b in bytes.fromhex(words[1]):
                self.write(bytes([b]))
                time.sleep(0.002)
        elif w == "response":
            data = bytes.fromhex(words[3]) if len(words) > 3 else b""
            self.write(response(int(words[1], 0), int(words[2], 0), data))
        elif w == "tag":
            extra = int(words[4], 0) if len(words) > 4 else 1
            self.write(tag_report(int(words[1], 0), int(words[2], 0), bytes.fromhex(words[3]), extra))
        elif w == "drop":
            return "drop"
        elif w == "quit":
            return False
        out("DONE " + w)
        return True


def stdin_lines(pending):
    data = os.read(0, 4096)
    if not data:
        return None
    pending[0] += data.decode()
    lines = pending[0].split("\n")
    pending[0] = lines[-1]
    return lines[:-1]


def serve_tcp(type_code):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    out("PORT %d" % server.getsockname()[1])
    reader = Reader(type_code)
    conn = None
    pending = [""]
    while True:
        fds = [0, server] + ([conn] if conn else [])
        ready, _, _ = select.select(fds, [], [])
        if server in ready:
            new, _ = server.accept()
            if conn:
                conn.close()
            conn = new
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            reader.buffer = b""
            reader.write = lambda b, c=conn: c.sendall(b)
            out("CONNECTED")
        if conn and conn in ready:
            data = conn.recv(4096)
            if not data:
                conn.close()
                conn = None
                out("CLOSED")
            else:
                reader.received(data)
        if 0 in ready:
            lines = stdin_lines(pending)
            if lines is None:
                return
            for line in lines:
                if reader.write is None and line.split()[:1] not in (["quit"], ["mute"], ["unmute"], ["ignore"]):
                    out("NOCONN " + line)
                    continue
                result = reader.order(line)
                if result is False:
                    return
                if result == "drop" and conn:
                    conn.close()
                    conn = None
                    reader.write = None
                    out("DONE drop")


def serve_serial(path, type_code):
    import termios
    import tty
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    reader = Reader(type_code)
    reader.write = lambda b: os.write(fd, b)
    out("CONNECTED")
    pending = [""]
    while True:
        ready, _, _ = select.select([0, fd], [], [])
        if fd in ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                data = b""
            if not data:
                # No one holds the other end: wait for it to come back.
                time.sleep(0.01)
            else:
                reader.received(data)
        if 0 in ready:
            lines = stdin_lines(pending)
            if lines is None:
                return
            for line in lines:
                if reader.order(line) is False:
                    return


def main(argv):
    what = argv[1]
    if what == "tcp":
        serve_tcp(int(argv[2], 0))
    elif what == "serial":
        serve_serial(argv[2], int(argv[3], 0))
    elif what == "crc":
        for h in argv[2:]:
            out("%04x" % CRC(bytes.fromhex(h)))
    elif what == "response":
        data = bytes.fromhex(argv[4]) if len(argv) > 4 else b""
        out(response(int(argv[2], 0), int(argv[3], 0), data).hex())
    elif what == "tagnumbers":
        rng = random.Random(int(argv[3]))
        for _ in range(int(argv[2])):
            epc = bytes(rng.randrange(256) for _ in range(rng.choice([2, 3, 8, 12, 12, 16, 62])))
            out("%s %d" % (epc.hex(), tag_number(epc)))
    elif what == "collision":
        rng = random.Random(int(argv[2]))
        seen = {}
        while True:
            epc = bytes(rng.randrange(256) for _ in range(12))
            n = tag_number(epc)
            if n in seen and seen[n] != epc:
                out("%s %s %d" % (seen[n].hex(), epc.hex(), n))
                return
            seen[n] = epc


if __name__ == "__main__":
    main(sys.argv)
