"""What the fake UHF RFID readers (fake_uhf_reader.py, fake_uhf8_reader.py)
do alike whatever their protocol: the output lines, the tag number of an EPC,
the orders on stdin that every reader takes, the answering of whole frames
and the serving of a terminal.

A reader subclass gives frames() (the whole frames received so far, each as
(frame, command code, data), with its own framing and its own line for a bad
one), answer(cmd, data), own_order(word, words) for its own orders, and the
name of its order that leaves the next command unanswered.
"""
import binascii
import os
import select
import sys
import threading
import time


def out(line):
    try:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()
    except BrokenPipeError:
        # The test has stopped listening.
        os._exit(0)


def tag_number(epc):
    # The register starts at 0xFFFF and each byte enters at the low end, so
    # the last two bytes are only XORed in: crc_hqx over the rest, seeded
    # with the value 0xFFFF turns into when shifted through two zero bytes.
    return binascii.crc_hqx(epc[:-2], 0x1D0F) ^ int.from_bytes(epc[-2:], "big")


class FakeReader:
    # The order that leaves the next command CMD unanswered.
    skip_word = "ignore"

    def __init__(self):
        self.muted = False
        self.skip = set()
        self.restart = set()
        self.buffer = b""
        self.write = None
        self.drop = None

    def received(self, data):
        self.buffer += data
        for f, cmd, payload in self.frames():
            out("RX " + f.hex())
            if cmd in self.restart:
                self.restart.discard(cmd)
                self.drop()
                return
            if cmd in self.skip:
                self.skip.discard(cmd)
            elif not self.muted:
                self.answer(cmd, payload)

    def order(self, line):
        words = line.split()
        if not words:
            return True
        w = words[0]
        if w == "mute":
            self.muted = True
        elif w == "unmute":
            self.muted = False
        elif w == self.skip_word:
            self.skip.add(int(words[1], 0))
        elif w == "send":
            self.write(bytes.fromhex(words[1]))
        elif w == "bytewise":
            for b in bytes.fromhex(words[1]):
                self.write(bytes([b]))
                time.sleep(0.002)
        elif w == "drop":
            return "drop"
        elif w == "quit":
            return False
        else:
            self.own_order(w, words)
        out("DONE " + w)
        return True


def stdin_lines(pending, size):
    data = os.read(0, size)
    if not data:
        return None
    pending[0] += data.decode()
    lines = pending[0].split("\n")
    pending[0] = lines[-1]
    return lines[:-1]


def serve_serial(reader, path, size):
    import termios
    import tty
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    lock = threading.Lock()

    def write(b):
        with lock:
            os.write(fd, b)
    reader.write = write
    reader.drop = lambda: None
    out("CONNECTED")
    pending = [""]
    while True:
        ready, _, _ = select.select([0, fd], [], [])
        if fd in ready:
            try:
                data = os.read(fd, size)
            except OSError:
                data = b""
            if not data:
                # No one holds the other end: wait for it to come back.
                time.sleep(0.01)
            else:
                reader.received(data)
        if 0 in ready:
            lines = stdin_lines(pending, size)
            if lines is None:
                return
            for line in lines:
                if reader.order(line) is False:
                    return
