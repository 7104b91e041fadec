# A WebSocket peer over TLS that leaves in the middle of a frame, on Debian's python3.
# Usage: wss_raw.py client PORT CA_PEM notify|abrupt
#          upgrades on the web server's echo page at localhost:PORT (trusting CA_PEM only), sends
#          the header and 10 of the 100 announced payload bytes of a masked text frame, then ends
#          the connection with close_notify or without it; prints "upgraded", then "left".
#        wss_raw.py server CERT_PEM KEY_PEM notify|abrupt
#          serves TLS on a free 127.0.0.1 port (printed first), answers one upgrade, sends the
#          header and 10 of the 100 announced bytes of a text frame and leaves the same way.
import base64
import hashlib
import os
import socket
import ssl
import struct
import sys

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(4096)
        if not piece:
            break
        data += piece
    return data


def leave(conn, ending):
    if ending == "notify":
        conn.settimeout(5)
        try:
            conn.unwrap().close()
            return
        except (OSError, ssl.SSLError):
            pass
    conn.close()


def client(port, ca, ending):
    context = ssl.create_default_context(cafile=ca)
    raw = socket.create_connection(("127.0.0.1", port), timeout=30)
    conn = context.wrap_socket(raw, server_hostname="localhost")
    key = base64.b64encode(os.urandom(16)).decode()
    conn.sendall(("GET /web/ws.script HTTP/1.1\r\nHost: localhost:%d\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                  % (port, key)).encode())
    head = read_head(conn)
    if not head.startswith(b"HTTP/1.1 101 "):
        print("no upgrade: %r" % head[:80])
        sys.exit(1)
    print("upgraded", flush=True)
    mask = os.urandom(4)
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(b"0123456789"))
    conn.sendall(struct.pack("!BB", 0x81, 0x80 | 100) + mask + payload)
    leave(conn, ending)
    print("left", flush=True)


def server(cert, key, ending):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    raw, _ = listener.accept()
    raw.settimeout(30)
    conn = context.wrap_socket(raw, server_side=True)
    head = read_head(conn).decode("latin-1")
    key = ""
    for line in head.split("\r\n"):
        if line.lower().startswith("sec-websocket-key:"):
            key = line.split(":", 1)[1].strip()
    accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
    conn.sendall(struct.pack("!BB", 0x81, 100) + b"0123456789")
    leave(conn, ending)
    print("left", flush=True)


if sys.argv[1] == "client":
    client(int(sys.argv[2]), sys.argv[3], sys.argv[4])
else:
    server(sys.argv[2], sys.argv[3], sys.argv[4])
