#!/usr/bin/python3
# A TLS server on 127.0.0.1 that answers each ClientHello with a handshake record of no bytes
# and prints what the client sends back, one line a connection: "alert <level> <description>"
# for a plaintext alert, or "closed" when the client ends without one (or says nothing in 30 s).
#   empty_record_server.py <port>
import socket
import sys


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def record(conn):
    header = read_exact(conn, 5)
    if header is None:
        return None
    body = read_exact(conn, int.from_bytes(header[3:5], "big"))
    return None if body is None else (header[0], body)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(sys.argv[1])))
    listener.listen(4)
    while True:
        conn, _ = listener.accept()
        conn.settimeout(30)
        answer = "closed"
        try:
            if record(conn) is not None:
                conn.sendall(bytes([22, 3, 3, 0, 0]))
                while True:
                    found = record(conn)
                    if found is None:
                        break
                    if found[0] == 21 and len(found[1]) == 2:
                        answer = "alert %d %d" % (found[1][0], found[1][1])
                        break
        except OSError:
            pass
        print(answer, flush=True)
        conn.close()


main()
