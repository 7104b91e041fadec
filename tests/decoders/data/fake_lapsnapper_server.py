#!/usr/bin/python3
"""Stands in for a LapSnapper timing server on a loopback TCP port.

Frames both ways are u16 type, u32 total length (header included) and a
little-endian payload; texts are a count byte and UTF-8 bytes. Written from the
protocol's tables, independent of the program's own encoder.

It prints "PORT <n>" first, then reports on stdout:
  CONNECTED <k>               the k-th connection was accepted
  FRAME <k> <type> <hex>      a whole frame that connection k sent
  CLOSED <k>                  connection k ended
  DONE <command>              a command from stdin has been carried out
Commands on stdin, one a line (hex "-" is empty):
  answer on|off               answer every 6000 with a 6001 (on at start)
  info                        send a 6001
  time <product> <version> <transponder> <instance> <name hex> <extra> <global ms> [<split>]
                              send a 6110; with split, only its first split bytes until "rest"
  rest                        send the rest of a split frame
  raceK <transponder> <base ticks>
  raceL <transponder> <lap> <event ticks> <driver hex>
  race <payload hex>          a 5016 with this payload
  frame <type> <payload hex>  any frame
  header <type> <total>       a frame header with any total length, and nothing after it
  stream <count> <ms> <transponder>   count time events, one every ms
  close                       end the current connection
"""
import socket
import struct
import sys
import threading
import time

out_lock = threading.Lock()
state = {"answer": True, "conn": None, "count": 0, "rest": b""}
send_lock = threading.Lock()


def report(text):
    with out_lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def frame(kind, payload):
    return struct.pack("<HI", kind, len(payload) + 6) + payload


def text(data):
    return bytes([len(data)]) + data


def unhex(value):
    return b"" if value == "-" else bytes.fromhex(value)


def info_response():
    return frame(6001, struct.pack("<II", 20000, 300) + text(b"LapSnapper") + text(b"fake") + struct.pack("<I", 7))


def time_event(product, version, transponder, instance, name, extra, global_ms):
    payload = struct.pack("<IIII", product, version, transponder, instance) + text(name)
    payload += struct.pack("<IQ", extra, global_ms)
    return frame(6110, payload)


def race_first(transponder, base):
    payload = b"\x55\xaa" + b"\x00\x00" + b"K" + b"\x00" * 9
    payload += struct.pack("<I", transponder)[:3] + b"\x00\x00" + struct.pack("<I", base) + b"\x00" * 8
    return frame(5016, payload)


def race_second(transponder, lap, ticks, driver):
    payload = b"\x55\xaa" + b"\x00\x00" + b"L" + b"\x00" * 5
    payload += struct.pack("<I", transponder)[:3] + struct.pack("<HI", lap, ticks) + driver
    return frame(5016, payload)


def send(data):
    with send_lock:
        conn = state["conn"]
        if conn is None:
            return False
        try:
            conn.sendall(data)
            return True
        except OSError:
            return False


def reader(conn, number):
    buffer = b""
    while True:
        try:
            data = conn.recv(65536)
        except OSError:
            data = b""
        if not data:
            break
        buffer += data
        while len(buffer) >= 6:
            kind, total = struct.unpack("<HI", buffer[:6])
            if total < 6 or len(buffer) < total:
                break
            whole, buffer = buffer[:total], buffer[total:]
            report("FRAME %d %d %s" % (number, kind, whole.hex()))
            if kind == 6000 and state["answer"]:
                send(info_response())
    report("CLOSED %d" % number)


def acceptor(server):
    while True:
        conn, _ = server.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with send_lock:
            state["count"] += 1
            number = state["count"]
            old = state["conn"]
            state["conn"] = conn
        if old is not None:
            old.close()
        report("CONNECTED %d" % number)
        threading.Thread(target=reader, args=(conn, number), daemon=True).start()


def command(words):
    name = words[0]
    if name == "answer":
        state["answer"] = words[1] == "on"
    elif name == "info":
        send(info_response())
    elif name == "time":
        data = time_event(int(words[1]), int(words[2]), int(words[3]), int(words[4]), unhex(words[5]),
                          int(words[6]), int(words[7]))
        if len(words) > 8:
            split = int(words[8])
            state["rest"] = data[split:]
            data = data[:split]
        send(data)
    elif name == "rest":
        send(state["rest"])
        state["rest"] = b""
    elif name == "raceK":
        send(race_first(int(words[1]), int(words[2])))
    elif name == "raceL":
        send(race_second(int(words[1]), int(words[2]), int(words[3]), unhex(words[4])))
    elif name == "race":
        send(frame(5016, unhex(words[1])))
    elif name == "frame":
        send(frame(int(words[1]), unhex(words[2])))
    elif name == "header":
        send(struct.pack("<HI", int(words[1]), int(words[2])))
    elif name == "stream":
        for i in range(int(words[1])):
            send(time_event(20000, 300, int(words[3]), 1, b"", 0, 1000000 + i))
            time.sleep(int(words[2]) / 1000.0)
    elif name == "close":
        with send_lock:
            conn = state["conn"]
            state["conn"] = None
        if conn is not None:
            conn.shutdown(socket.SHUT_RDWR)
            conn.close()
    else:
        raise ValueError("unknown command " + name)


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    report("PORT %d" % server.getsockname()[1])
    threading.Thread(target=acceptor, args=(server,), daemon=True).start()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        command(words)
        report("DONE " + words[0])


if __name__ == "__main__":
    main()
