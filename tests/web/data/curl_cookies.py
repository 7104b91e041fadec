#!/usr/bin/env python3
"""How curl's cookie engine reads Set-Cookie values.

Reads one Set-Cookie value per line from stdin. Each is sent by a one-shot
HTTP server on 127.0.0.1 (an ephemeral port) to a curl that keeps a cookie
jar; one line is printed per input line: name, value and path of the cookie
curl stored, separated by TABs, or "-" when it stored none.
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading


def serve_once(server, header):
    conn, _ = server.accept()
    with conn:
        conn.settimeout(10)
        data = b""
        while b"\r\n\r\n" not in data:
            piece = conn.recv(4096)
            if not piece:
                break
            data += piece
        conn.sendall(b"HTTP/1.1 200 OK\r\nSet-Cookie: " + header +
                     b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


def curl_reading(header):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    thread = threading.Thread(target=serve_once, args=(server, header))
    thread.start()
    with tempfile.TemporaryDirectory() as folder:
        jar = os.path.join(folder, "jar")
        subprocess.run(["curl", "-s", "-m", "20", "-o", "/dev/null", "-c", jar,
                        "http://127.0.0.1:%d/" % port], check=False)
        thread.join(20)
        server.close()
        cookies = []
        if os.path.exists(jar):
            with open(jar, "rb") as f:
                for line in f.read().split(b"\n"):
                    if line.startswith(b"#HttpOnly_"):
                        line = line[len(b"#HttpOnly_"):]
                    elif not line or line.startswith(b"#"):
                        continue
                    fields = line.split(b"\t")
                    if len(fields) >= 7:
                        cookies.append(b"\t".join([fields[5], fields[6], fields[2]]))
    return b"\n".join(cookies) if cookies else b"-"


for line in sys.stdin.buffer.read().split(b"\n"):
    if line:
        sys.stdout.buffer.write(curl_reading(line) + b"\n")
