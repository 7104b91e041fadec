#!/usr/bin/python3
"""Stands in for a deHaardt Xtra.Timing host, which cannot be had here.

usage: fake_dehaardt_host.py tcp <message>...          serves the messages to the first
                                                       connection on a loopback port
                                                       ("PORT <n>" first, "SENT" after),
                                                       then holds it until the peer closes
       fake_dehaardt_host.py serial <path> <message>...  opens the terminal, waits for the
                                                       timing-mode command ("MODE"), writes
                                                       the messages ("SENT")

A message is a name of MESSAGES, or "passing:<transponder>:<loop>:<host ms>[:<hits>]", or
"many:<count>:<loop>" (count passings of transponders 1, 2, ... at 1000 ms steps). Each is a
text line ending with CR LF, except "unended". The host's passing message: "#" and two
numbers, "/S" transponder ":" command, and a "\\" token of comma-separated fields, six for
command 232: "LAP" and the loop, unused, host time in ms, unused, unused, hit count.
"""
import os
import select
import socket
import sys
import time

TIMING_MODE = b"#0:2\\TIMING MODE\r\n"

MESSAGES = {
    "passing": "#1:2 /S1234567:232 \\LAP3,0,5000,0,0,12",
    "lap0": "#1:2 /S1234567:232 \\LAP0,0,5000,0,0,12",
    "transponder0": "#1:2 /S0:232 \\LAP3,0,5000,0,0,12",
    "five": "#1:2 /S1234567:232 \\LAP3,0,5000,0,0",
    "seven": "#1:2 /S1234567:232 \\LAP3,0,5000,0,0,12,1",
    "two_fields": "#1:2 /S55:232 \\LAP4,0,1000,0,0,1 \\LAP5,0,6000,0,0,2",
    "status": "#1:2 /S1234567:100 \\abc",
    "no_hash": "1:2 /S1234567:232 \\LAP3,0,5000,0,0,12",
    "one_token": "#1:2",
}


def lines(names):
    out = []
    for name in names:
        if name == "unended":
            out.append(b"#1:2 /S4242:232 \\LAP3,0,7000,0,0,3")
            continue
        parts = name.split(":")
        if parts[0] == "passing" and len(parts) > 1:
            hits = parts[4] if len(parts) > 4 else "1"
            text = "#1:2 /S%s:232 \\LAP%s,0,%s,0,0,%s" % (parts[1], parts[2], parts[3], hits)
            out.append(text.encode() + b"\r\n")
        elif parts[0] == "many":
            for i in range(int(parts[1])):
                text = "#1:2 /S%d:232 \\LAP%s,0,%d,0,0,1" % (i + 1, parts[2], 1000 * (i + 1))
                out.append(text.encode() + b"\r\n")
        else:
            out.append(MESSAGES[name].encode() + b"\r\n")
    return out


def serve_tcp(names):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(30)
    print("PORT %d" % server.getsockname()[1], flush=True)
    connection, _ = server.accept()
    connection.sendall(b"".join(lines(names)))
    print("SENT", flush=True)
    connection.settimeout(60)
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass
    connection.close()


def serve_serial(path, names):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    received = b""
    end = time.monotonic() + 20
    while TIMING_MODE not in received:
        if time.monotonic() > end:
            print("NO MODE", flush=True)
            return
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            received += os.read(fd, 256)
    print("MODE", flush=True)
    os.write(fd, b"".join(lines(names)))
    print("SENT", flush=True)
    os.close(fd)


def main():
    if sys.argv[1] == "tcp":
        serve_tcp(sys.argv[2:])
    else:
        serve_serial(sys.argv[2], sys.argv[3:])


if __name__ == "__main__":
    main()
