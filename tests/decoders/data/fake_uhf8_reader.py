#!/usr/bin/python3
"""Stands in for UHF RFID readers of the two 8-bit-checksum protocols, UHF8 and
UHF8V2, written from the protocols' frame layouts and command tables, not from
the driver's code. The checksum is the two's complement of the byte sum of
everything before it, so that all bytes of a frame add up to 0 modulo 256.

usage: fake_uhf8_reader.py uhf8|v2 tcp                serves one reader on a
                                                      loopback port ("PORT <n>")
       fake_uhf8_reader.py uhf8|v2 serial PATH        serves one on a terminal
       fake_uhf8_reader.py uhf8|v2 command CMD [HEX]  one command frame
       fake_uhf8_reader.py uhf8|v2 response CMD STATUS [HEX]
                                                      one response frame (UHF8
                                                      responses carry no CMD)
       fake_uhf8_reader.py any tagnumber EPCHEX...    the tag number of each EPC

UHF8 command:  0A FF Len(n+2) Cmd data sum      response: 0B 00 Len(n+2) Status data sum
UHF8V2 command: "SW" Len16(n+3) FF Cmd data sum response: "CT" Len16(n+4) FF Cmd Status data sum

While serving, stdout gets "CONNECTED", "RX <hex>" for every whole frame
received, "BADSUM <hex>" and "CLOSED"; stdin takes one order a line, each
answered "DONE <order>":
  mute / unmute         stop and resume answering
  swallow CMD           leaves the next command CMD unanswered
  restart CMD           at the next command CMD: drops the connection without
                        answering, as a reader that restarts (TCP)
  drop                  closes the connection (TCP), waits for the next
  send HEX              raw bytes in one write
  bytewise HEX          raw bytes, one write each
  UHF8:   tag ANT EPC   the next inventory 0x85 answers this tag (status 0,
                        the antenna byte and the EPC); without one it answers
                        status 0x04 (no tag); "TAGSENT" once it went out
          version HEX   the data of the answer to 0x22 (default 0307)
          fail CMD STATUS  answers the next command CMD with that status
  UHF8V2: devicetype N  the device type byte of the 0x20 answer (default 0xC1)
          workmode N    the work mode byte the 0x20 answer reports
          delay MS      answers the inventory 0x01 that much later
          inventory HEX the records of the next 0x01 answer (count from the
                        records)
          active COUNT HEX  an active-mode report 0x45: seven bytes, the count
                        and the records as given
  quit
UHF8: 0x22 answers the version, every other command status 0 without data.
UHF8V2: 0x20 answers the device type, 0x55 and the block last set (21 bytes);
0x21 stores the block it carries; 0x10 answers software 0x12, hardware 0x34
and the serial number 0A0B0C0D; 0x01 answers the tag count (16 bits) and the
records; every answer has status 1.
"""
import select
import socket
import sys
import threading

from fake_uhf_base import FakeReader, out, serve_serial, stdin_lines, tag_number


def checksum(body):
    return (-sum(body)) & 0xFF


def sealed(body):
    return body + bytes([checksum(body)])


def uhf8_command(cmd, data=b""):
    return sealed(bytes([0x0A, 0xFF, len(data) + 2, cmd]) + data)


def uhf8_response(status, data=b""):
    return sealed(bytes([0x0B, 0x00, len(data) + 2, status]) + data)


def v2_command(cmd, data=b""):
    return sealed(b"SW" + (len(data) + 3).to_bytes(2, "big") + bytes([0xFF, cmd]) + data)


def v2_response(cmd, status, data=b""):
    return sealed(b"CT" + (len(data) + 4).to_bytes(2, "big") + bytes([0xFF, cmd, status]) + data)


def record_count(records):
    n, i = 0, 0
    while i < len(records):
        i += records[i] + 1
        n += 1
    return n


class Reader(FakeReader):
    skip_word = "swallow"

    def __init__(self, proto):
        super().__init__()
        self.proto = proto
        self.tag = None
        self.version = bytes([3, 7])
        self.device_type = 0xC1
        self.work_mode = None
        self.block = bytes(21)
        self.delay = 0.0
        self.records = b""
        self.fail = {}

    def frames(self):
        # Every whole frame is taken off the buffer before the first is
        # answered.
        return list(self.whole_frames())

    def whole_frames(self):
        while True:
            b = self.buffer
            if self.proto == "uhf8":
                i = b.find(b"\x0a")
                if i < 0:
                    self.buffer = b""
                    return
                b = self.buffer = b[i:]
                if len(b) < 3 or len(b) < b[2] + 3:
                    return
                n = b[2] + 3
            else:
                i = b.find(b"SW")
                if i < 0:
                    self.buffer = b[-1:] if b.endswith(b"S") else b""
                    return
                b = self.buffer = b[i:]
                if len(b) < 4 or len(b) < int.from_bytes(b[2:4], "big") + 4:
                    return
                n = int.from_bytes(b[2:4], "big") + 4
            f, self.buffer = b[:n], b[n:]
            if checksum(f[:-1]) != f[-1]:
                out("BADSUM " + f.hex())
                continue
            if self.proto == "uhf8":
                yield f, f[3], f[4:-1]
            else:
                yield f, f[5], f[6:-1]

    def answer(self, cmd, data):
        if self.proto == "uhf8":
            self.answer_uhf8(cmd)
        else:
            self.answer_v2(cmd, data)

    def answer_uhf8(self, cmd):
        if cmd in self.fail:
            self.write(uhf8_response(self.fail.pop(cmd)))
        elif cmd == 0x22:
            self.write(uhf8_response(0, self.version))
        elif cmd == 0x85:
            if self.tag:
                ant, epc = self.tag
                self.tag = None
                self.write(uhf8_response(0, bytes([ant]) + epc))
                out("TAGSENT")
            else:
                self.write(uhf8_response(0x04))
        else:
            self.write(uhf8_response(0))

    def answer_v2(self, cmd, data):
        if cmd == 0x20:
            block = bytearray(self.block)
            if self.work_mode is not None:
                block[1] = self.work_mode
            self.write(v2_response(0x20, 1, bytes([self.device_type, 0x55]) + bytes(block)))
        elif cmd == 0x21:
            if len(data) == 23 and data[:2] == b"\xc1\x55":
                self.block = data[2:]
            self.write(v2_response(0x21, 1))
        elif cmd == 0x10:
            self.write(v2_response(0x10, 1, bytes([0x12, 0x34, 0x0A, 0x0B, 0x0C, 0x0D])))
        elif cmd == 0x01:
            records, self.records = self.records, b""
            frame = v2_response(0x01, 1, record_count(records).to_bytes(2, "big") + records)
            if self.delay:
                write = self.write
                threading.Timer(self.delay, lambda: write(frame)).start()
            else:
                self.write(frame)
        else:
            self.write(v2_response(cmd, 1))

    def own_order(self, w, words):
        if w == "restart":
            self.restart.add(int(words[1], 0))
        elif w == "tag":
            self.tag = (int(words[1], 0), bytes.fromhex(words[2]))
        elif w == "version":
            self.version = bytes.fromhex(words[1]) if len(words) > 1 else b""
        elif w == "fail":
            self.fail[int(words[1], 0)] = int(words[2], 0)
        elif w == "devicetype":
            self.device_type = int(words[1], 0)
        elif w == "workmode":
            self.work_mode = int(words[1], 0)
        elif w == "delay":
            self.delay = int(words[1]) / 1000.0
        elif w == "inventory":
            self.records = bytes.fromhex(words[1])
        elif w == "active":
            records = bytes.fromhex(words[2]) if len(words) > 2 else b""
            self.write(v2_response(0x45, 1, bytes(7) + bytes([int(words[1], 0)]) + records))


def serve_tcp(proto):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    out("PORT %d" % server.getsockname()[1])
    reader = Reader(proto)
    state = {"conn": None}
    lock = threading.Lock()

    def drop():
        if state["conn"]:
            state["conn"].close()
            state["conn"] = None
            reader.write = None
            out("CLOSED")

    def writer(conn):
        def write(b):
            with lock:
                try:
                    conn.sendall(b)
                except OSError:
                    pass
        return write

    reader.drop = drop
    pending = [""]
    while True:
        conn = state["conn"]
        fds = [0, server] + ([conn] if conn else [])
        ready, _, _ = select.select(fds, [], [])
        if server in ready:
            new, _ = server.accept()
            drop()
            state["conn"] = new
            new.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            reader.buffer = b""
            reader.write = writer(new)
            out("CONNECTED")
        conn = state["conn"]
        if conn and conn in ready:
            try:
                data = conn.recv(65536)
            except OSError:
                data = b""
            if not data:
                drop()
            else:
                reader.received(data)
        if 0 in ready:
            lines = stdin_lines(pending, 65536)
            if lines is None:
                return
            for line in lines:
                word = line.split()[:1]
                if reader.write is None and word and word[0] in ("send", "bytewise", "active"):
                    out("NOCONN " + line)
                    continue
                result = reader.order(line)
                if result is False:
                    return
                if result == "drop":
                    drop()
                    out("DONE drop")


def main(argv):
    proto, what = argv[1], argv[2]
    if what == "tcp":
        serve_tcp(proto)
    elif what == "serial":
        serve_serial(Reader(proto), argv[3], 65536)
    elif what == "command":
        data = bytes.fromhex(argv[4]) if len(argv) > 4 else b""
        f = uhf8_command if proto == "uhf8" else v2_command
        out(f(int(argv[3], 0), data).hex())
    elif what == "response":
        data = bytes.fromhex(argv[5]) if len(argv) > 5 else b""
        if proto == "uhf8":
            out(uhf8_response(int(argv[4], 0), data).hex())
        else:
            out(v2_response(int(argv[3], 0), int(argv[4], 0), data).hex())
    elif what == "tagnumber":
        for h in argv[3:]:
            out("%d" % tag_number(bytes.fromhex(h)))


if __name__ == "__main__":
    main(sys.argv)
