# The results sites of the publishing tests over HTTPS on 127.0.0.1, on Debian's python3.
# Usage: publish_fake.py CHAIN KEY FOLDER. Prints its port, then serves until killed.
# Every POST is recorded as one JSON line appended to FOLDER/requests.jsonl: the path, the
# headers in the order they came and the body as text. The answer is the first line of
# FOLDER/replies, which is then taken off unless it is the last one: "hex:<bytes in hex>"
# answers those bytes, "drop" closes the connection without answering. No file answers "ok".
import http.server
import json
import os
import socketserver
import ssl
import sys

chain, key, folder = sys.argv[1], sys.argv[2], sys.argv[3]


def next_reply():
    path = os.path.join(folder, "replies")
    try:
        with open(path) as source:
            lines = [line.strip() for line in source if line.strip()]
    except FileNotFoundError:
        return b"ok"
    if not lines:
        return b"ok"
    if len(lines) > 1:
        with open(path, "w") as out:
            out.write("\n".join(lines[1:]) + "\n")
    first = lines[0]
    if first == "drop":
        return None
    return bytes.fromhex(first[4:]) if first.startswith("hex:") else first.encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    timeout = 5

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        record = {"path": self.path, "headers": list(self.headers.items()),
                  "body": body.decode("utf-8", "replace")}
        with open(os.path.join(folder, "requests.jsonl"), "a") as out:
            out.write(json.dumps(record) + "\n")
        reply = next_reply()
        if reply is None:
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(chain, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
