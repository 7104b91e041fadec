# A competitor registry over HTTPS on 127.0.0.1 that knows competitors by transponder, for the
# lookups of passings. Usage: registry_transponder.py CHAIN KEY CODE... Prints its port, then
# serves until ended. A known code is competitor "Reg<code>" "Istry" with user id "R<code>";
# any other query finds nobody (an answer without user_id).
import http.server
import json
import ssl
import sys
import urllib.parse

known = set(sys.argv[3:])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        values = urllib.parse.parse_qs(parts.query)
        code = values.get("transponder", [""])[0]
        if code in known:
            answer = {"user_id": "R" + code, "email": code + "@example.org", "first": "Reg" + code,
                      "last": "Istry", "nationality": "SE", "class": "Senior", "number": "7" + code[-1],
                      "transponder": code}
        else:
            answer = {"first": None, "last": None}
        body = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
