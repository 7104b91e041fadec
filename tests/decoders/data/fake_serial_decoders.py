#!/usr/bin/python3
"""A Lapwright V2 decoder, the LED server that may sit on its port, and a WEER CRS-100,
written from the descriptions of their serial lines.

usage: fake_serial_decoders.py clock <ms>                         V2 clock line: 8 hex digits
       fake_serial_decoders.py passing <tag> <hits> <first> <last>
                                        V2 passing line: the four fields as given (hex digits),
                                        joined by ","; 25 characters or an error
       fake_serial_decoders.py event <type> [<time> [<a> [<b> [<timeline>]]]]
                                        V2 event line: "E" and the decimal fields
       fake_serial_decoders.py text <text>                        any line as it is
       fake_serial_decoders.py weer <number>...                   WEER frames, one per number
       fake_serial_decoders.py led <pty> <count> [echo|wrong|silent]
                                        an LED server on the pty: waits for the wake-up text
                                        "ARRRRRR", announces itself with "LED", then prints
                                        "LINE <first-ms> <last-ms> <bytes> <text>" for each of
                                        count status lines and echoes it (or a changed line,
                                        or nothing); "DONE" at the end.

The line forms print as hex, one per line, each V2 line ended by LF. A WEER frame is 0xFF, then
0x40 with bits 8 to 11 of the number, then its low 8 bits.
"""
import os
import select
import sys
import time


def hexline(data):
    print(data.hex(), flush=True)


def v2(text):
    hexline(text.encode("latin-1") + b"\n")


def now_ms():
    return int(time.time() * 1000)


def led(path, count, mode):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    seen = b""
    deadline = time.time() + 20
    while b"ARRRRRR" not in seen and time.time() < deadline:
        r, _, _ = select.select([fd], [], [], 0.5)
        if r:
            seen += os.read(fd, 256)
    if b"ARRRRRR" not in seen:
        print("NO WAKE-UP", flush=True)
        return
    os.write(fd, b"LED\n")
    announced = time.time()
    line = b""
    first = last = 0
    got = 0
    deadline = time.time() + 60
    while got < count and time.time() < deadline:
        r, _, _ = select.select([fd], [], [], 0.2)
        if not r:
            # The announcement fell into the flush after the wake-up: say it again.
            if got == 0 and not line and time.time() - announced > 3:
                os.write(fd, b"LED\n")
                announced = time.time()
            continue
        data = os.read(fd, 1)
        if not data:
            break
        stamp = now_ms()
        if data == b"\n":
            got += 1
            text = line.decode("latin-1")
            print("LINE %d %d %d %s" % (first, last, len(line), text), flush=True)
            if mode == "echo":
                os.write(fd, line + b"\n")
            elif mode == "wrong":
                os.write(fd, b"X" + line + b"\n")
            line = b""
            continue
        if not line:
            first = stamp
        last = stamp
        line += data
    print("DONE", flush=True)
    os.close(fd)


def main():
    kind = sys.argv[1]
    args = sys.argv[2:]
    if kind == "clock":
        v2("%08X" % int(args[0]))
    elif kind == "passing":
        text = ",".join(args)
        if len(text) != 25:
            sys.exit("a passing line holds 25 characters, not %d" % len(text))
        v2(text)
    elif kind == "event":
        v2(",".join(["E"] + args))
    elif kind == "text":
        v2(args[0])
    elif kind == "weer":
        for n in args:
            n = int(n)
            hexline(bytes([0xFF, 0x40 | (n >> 8) & 0x0F, n & 0xFF]))
    elif kind == "led":
        led(args[0], int(args[1]), args[2] if len(args) > 2 else "echo")


main()
