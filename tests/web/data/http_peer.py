# HTTP servers for the client tests, on Debian's python3, bound to 127.0.0.1 on a free port.
# Usage: http_peer.py MODE [ARGUMENT] [--tls CERT_PEM KEY_PEM]. Prints the port on its first
# line, then serves until killed; with --tls the http.server modes speak TLS with that key.
# Modes:
#   keepalive  http.server with HTTP/1.1 keep-alive: GET /hello, /bytes/N, /count, /status/N (that
#              status with a short body), /badgzip (a body marked gzip that is not); POST /echo,
#              /form (urlencoded, read back with parse_qs), /multipart (read back with email)
#   http10     http.server with HTTP/1.0: answers without Content-Length, closed by the server
#   postdrop   raw socket: reads a whole POST, counts it and closes without answering; GET /count
#              answers the count
#   cutshort   raw socket: announces 100 bytes, sends 50 and closes
#   huge       raw socket: announces 10 GB and sends a few bytes
#   dribblehead raw socket: sends the status line, then a header one byte a second for 40 s
#   dribblebody raw socket: announces 100 bytes, then sends one a second for 40 s
#   slow SECONDS raw socket: answers "slow" after the given seconds
import hashlib
import http.server
import json
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
from email import message_from_bytes
from email.policy import HTTP

tls = None
if "--tls" in sys.argv:
    at = sys.argv.index("--tls")
    tls = sys.argv[at + 1:at + 3]
    del sys.argv[at:at + 3]
mode = sys.argv[1]
posts = 0
lock = threading.Lock()


def pattern(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, body, ctype="application/octet-stream"):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        if mode != "http10":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/hello":
            self.answer(b"hello")
        elif self.path.startswith("/bytes/"):
            self.answer(pattern(int(self.path[7:])))
        elif self.path == "/count":
            self.answer(str(posts).encode())
        elif self.path.startswith("/status/"):
            status = int(self.path[8:])
            body = ("status %d" % status).encode()
            self.send_response(status)
            if status // 100 == 3:
                self.send_header("Location", "/hello")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path == "/badgzip":
            body = b"not a gzip member"
            self.send_response(200)
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path == "/empty204":
            self.send_response(204)
            self.end_headers()
        else:
            self.send_error(404)

    def do_POST(self):
        global posts
        path = self.path.split("?")[0]
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        with lock:
            posts += 1
        if path == "/echo":
            self.answer(data)
        elif path == "/form":
            fields = urllib.parse.parse_qs(data.decode("utf-8"), keep_blank_values=True)
            self.answer(json.dumps({"type": self.headers.get("Content-Type"), "fields": fields},
                                   sort_keys=True).encode(), "application/json")
        elif path == "/multipart":
            head = ("Content-Type: %s\r\nMIME-Version: 1.0\r\n\r\n" % self.headers.get("Content-Type")).encode()
            message = message_from_bytes(head + data, policy=HTTP)
            parts = {}
            for part in message.iter_parts():
                name = part.get_param("name", header="content-disposition")
                payload = part.get_payload(decode=True) or b""
                parts[name] = {"sha256": hashlib.sha256(payload).hexdigest(), "size": len(payload),
                               "filename": part.get_filename()}
            self.answer(json.dumps({"multipart": message.is_multipart(), "parts": parts},
                                   sort_keys=True).encode(), "application/json")
        else:
            self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        more = conn.recv(65536)
        if not more:
            return None, b""
        data += more
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        more = conn.recv(65536)
        if not more:
            break
        rest += more
    return head, rest


def raw_server():
    global posts
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        head, body = read_request(conn)
        if head is None:
            conn.close()
            continue
        line = head.split(b"\r\n")[0]
        if mode == "postdrop":
            if line.startswith(b"POST"):
                posts += 1
                sys.stderr.write("POST %d bytes\n" % len(body))
            else:
                text = str(posts).encode()
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                             % (len(text), text))
        elif mode == "cutshort":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + b"x" * 50)
        elif mode == "huge":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n" + b"x" * 1000)
        elif mode in ("dribblehead", "dribblebody"):
            if mode == "dribblehead":
                head, trickle = b"HTTP/1.1 200 OK\r\nX-Slow: ", b"a" * 40
            else:
                head, trickle = b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", b"b" * 40
            try:
                conn.sendall(head)
                for byte in trickle:
                    time.sleep(1)
                    conn.sendall(bytes([byte]))
            except OSError:
                pass
        elif mode == "slow":
            time.sleep(float(sys.argv[2]))
            try:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nslow")
            except OSError:
                pass
        conn.close()


if mode in ("keepalive", "http10"):
    Handler.protocol_version = "HTTP/1.1" if mode == "keepalive" else "HTTP/1.0"
    server = Server(("127.0.0.1", 0), Handler)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls[0], tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()
else:
    raw_server()
