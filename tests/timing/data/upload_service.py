# A results upload service for the save tests, on Debian's python3, bound to 127.0.0.1 on a free
# port. Usage: upload_service.py LOG REPLY. Prints the port on its first line, then serves until
# killed. Every POST gets REPLY as its body and one line in LOG: the path, the content type and
# whether the body is a JSON object with a "header".
import http.server
import json
import socketserver
import sys

log_path, reply = sys.argv[1], sys.argv[2].encode("utf-8")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        try:
            document = json.loads(body.decode("utf-8"))
            shape = "header" if isinstance(document, dict) and "header" in document else "other"
        except ValueError:
            shape = "not-json"
        with open(log_path, "a") as out:
            out.write("%s %s %s\n" % (self.path, self.headers.get("Content-Type", ""), shape))
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
