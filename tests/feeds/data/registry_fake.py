# A competitor registry over HTTPS for the registry client tests, on Debian's python3 and
# 127.0.0.1. Usage: registry_fake.py CHAIN KEY. Prints its port, then one JSON line per request
# ({"method", "path", "query", "values" (urllib.parse.parse_qs), "body", "type"}) and one per
# connection when it ends ({"end": requests on it}), also when its TLS handshake failed.
# The query's e-mail (or transponder) picks the answer of a lookup:
#   notjson...  an HTML page             extra...  the known keys and unknown ones besides
#   huge...     10 MB of JSON            unknown... no user_id, "first" null
#   any other   competitor "R-7" (or the regid asked for)
# A lookup for an e-mail beginning with "closing" is answered as any other, then its connection
# is closed at once (the answer does not say so), as a registry ending idle connections does.
# An update answers "ok"; one for an e-mail beginning with "refuse" "Email not registered", one
# for "huge..." 10 MB. A connection is closed after one second without a request.
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()


def say(record):
    with lock:
        print(json.dumps(record), flush=True)


def lookup_answer(values):
    email = values.get("email", [""])[0]
    regid = values.get("user_id", [""])[0]
    transponder = values.get("transponder", [""])[0]
    key = email or transponder
    if key.startswith("notjson"):
        return b"<html><body>Registry down</body></html>"
    if key.startswith("huge"):
        return b'{"user_id":"R-9","first":"' + b"x" * (10 << 20) + b'"}'
    if key.startswith("unknown"):
        return json.dumps({"email": email, "first": None, "last": "Driver"}).encode()
    answer = {"user_id": regid or "R-7", "email": email or "kart@example.org", "first": "Ann",
              "last": "Driver", "nationality": "FI", "class": "Senior", "number": "12",
              "transponder": transponder or "T-55"}
    if key.startswith("extra"):
        answer.update({"shoe_size": 44, "club": {"name": "Other"}, "licence": ["A", "B"]})
    return json.dumps(answer).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    timeout = 1

    def log_message(self, *args):
        pass

    def record(self, body):
        self.server.requests[id(self.request)] = self.server.requests.get(id(self.request), 0) + 1
        target = urllib.parse.urlsplit(self.path)
        values = urllib.parse.parse_qs(target.query, keep_blank_values=True)
        say({"method": self.command, "path": target.path, "query": target.query, "values": values,
             "body": body.decode("utf-8", "replace"), "type": self.headers.get("Content-Type", "")})
        return values

    def answer(self, reply):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def do_GET(self):
        values = self.record(b"")
        self.answer(lookup_answer(values))
        if values.get("email", [""])[0].startswith("closing"):
            self.close_connection = True

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        email = self.record(body).get("email", [""])[0]
        if email.startswith("refuse"):
            self.answer(b"Email not registered")
        elif email.startswith("huge"):
            self.answer(b"x" * (10 << 20) + b"ok")
        else:
            self.answer(b"ok")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        try:
            # A sanitizer build on a loaded machine may take seconds to check the certificate.
            request.settimeout(60)
            request.do_handshake()
            self.RequestHandlerClass(request, client_address, self)
        except Exception:
            pass
        say({"end": self.requests.pop(id(request), 0)})

    def handle_error(self, request, client_address):
        pass


def follow_parent(parent):
    # A test process that ends without stopping the fake (an exit test's child) takes it along.
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


threading.Thread(target=follow_parent, args=(os.getppid(),), daemon=True).start()
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server = Server(("127.0.0.1", 0), Handler)
server.requests = {}
# The handshake runs on the connection's own thread.
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print(server.server_address[1], flush=True)
server.serve_forever()
