#!/usr/bin/python3
"""Replays a recorded RMonitor session to one client at a time on 127.0.0.1, paced by the test.

Prints the port it listens on. Then reads commands from stdin, one a line, and answers each on
stdout once it is done:

  next      sends the records up to and including the next $F (each ending CR LF), the last
            line split in two writes, so that the reader sees a partial line; answers the number
            of records sent, or "end" when the recording is used up
  junk      sends a line without a tag and a malformed $J; answers "junk"
  drop      closes the connection and accepts the next one; answers "accepted" once it has

Usage: rmonitor_replay.py FILE
"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rmonitor  # noqa: E402


def main(path):
    with open(path, "rb") as f:
        lines = [line for line in rmonitor.split_records(f.read(), strict_crlf=False) if line]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    connection, _ = server.accept()
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    index = 0
    for command in sys.stdin:
        command = command.strip()
        if command == "next":
            if index >= len(lines):
                print("end", flush=True)
                continue
            chunk = []
            while index < len(lines):
                chunk.append(lines[index])
                index += 1
                if chunk[-1].startswith("$F"):
                    break
            data = "".join(line + "\r\n" for line in chunk).encode("latin-1")
            half = len(data) - max(2, len(chunk[-1]) // 2)
            connection.sendall(data[:half])
            time.sleep(0.002)
            connection.sendall(data[half:])
            print(len(chunk), flush=True)
        elif command == "junk":
            connection.sendall(b"no tag here\r\n$J,\"1\",\"x\",\"y\"\r\n")
            print("junk", flush=True)
        elif command == "drop":
            connection.close()
            connection, _ = server.accept()
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            print("accepted", flush=True)
    connection.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
