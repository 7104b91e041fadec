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
import random
import select
import socket
import sys

import crcmod.predefined

from fake_uhf_base import FakeReader, out, serve_serial, stdin_lines, tag_number

CRC = crcmod.predefined.mkPredefinedCrcFun("crc-16-mcrf4xx")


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


class Reader(FakeReader):
    def __init__(self, type_code):
        super().__init__()
        self.type_code = type_code

    def frames(self):
        while self.buffer and len(self.buffer) >= self.buffer[0] + 1:
            n = self.buffer[0] + 1
            f, self.buffer = self.buffer[:n], self.buffer[n:]
            if n < 5 or CRC(f[:-2]) != f[-2] | (f[-1] << 8):
                out("BADCRC " + f.hex())
                continue
            yield f, f[2], f[3:-2]

    def answer(self, cmd, data):
        if cmd == 0x21:
            data = bytes([2, 5, self.type_code, 0, 0, 0, 30, 10, 1, 0, 0, 0])
            self.write(response(0x21, 0, data))
        else:
            self.write(response(cmd, 0))

    def own_order(self, w, words):
        if w == "response":
            data = bytes.fromhex(words[3]) if len(words) > 3 else b""
            self.write(response(int(words[1], 0), int(words[2], 0), data))
        elif w == "tag":
            extra = int(words[4], 0) if len(words) > 4 else 1
            self.write(tag_report(int(words[1], 0), int(words[2], 0), bytes.fromhex(words[3]), extra))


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
            lines = stdin_lines(pending, 4096)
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


def main(argv):
    what = argv[1]
    if what == "tcp":
        serve_tcp(int(argv[2], 0))
    elif what == "serial":
        serve_serial(Reader(int(argv[3], 0)), argv[2], 4096)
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
