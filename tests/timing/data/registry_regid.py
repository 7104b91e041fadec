# A competitor registry over HTTPS on 127.0.0.1 for the competitor picker's lookup by
# registration ID. Usage: registry_regid.py CHAIN KEY. Prints its port, then serves until ended.
# A lookup by user_id 404 finds no competitor (an answer without user_id); any other id is
# competitor "Reg Istry" with that id.
import http.server
import json
import ssl
import sys
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        values = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        regid = values.get("user_id", [""])[0]
        if regid == "404":
            answer = {"first": None, "last": None}
        else:
            answer = {"user_id": regid, "email": "reg@example.org", "first": "Reg", "last": "Istry",
                      "nationality": "FI", "class": "Senior", "number": "77"}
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
