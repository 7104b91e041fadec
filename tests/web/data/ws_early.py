# A raw-socket WebSocket server on Debian's python3 that sends its first frames without waiting
# for the client to read: bound to 127.0.0.1 on a free port, prints the port, serves until killed.
# Usage: ws_early.py MODE COUNT
# Each connection gets the 101 answer and COUNT unmasked text frames "frame 0", "frame 1", ...
# Modes:
#   together  the answer and every frame in one send
#   after     the answer in one send, then each frame in its own send straight after
#   split     the answer with the first frame's first half in one send, the rest straight after
# The connection then stays open until the client closes it.
import base64
import hashlib
import socket
import struct
import sys
import threading

MODE = sys.argv[1]
COUNT = int(sys.argv[2])
GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def frame(payload):
    assert len(payload) < 126
    return struct.pack("!BB", 0x81, len(payload)) + payload


def serve(conn):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(65536)
        if not chunk:
            conn.close()
            return
        request += chunk
    key = ""
    for line in request.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "sec-websocket-key":
            key = value.strip()
    accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    answer = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode()
    frames = [frame(("frame %d" % i).encode()) for i in range(COUNT)]
    if MODE == "together":
        conn.sendall(answer + b"".join(frames))
    elif MODE == "after":
        conn.sendall(answer)
        for f in frames:
            conn.sendall(f)
    elif MODE == "split":
        rest = b"".join(frames)
        half = len(frames[0]) // 2
        conn.sendall(answer + rest[:half])
        conn.sendall(rest[half:])
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass
    conn.close()


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
while True:
    connection, _ = server.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
