# A results service for the upload tests on 127.0.0.1. Prints its port, then one line per
# accepted connection ("CONNECT") and one JSON line per POST: the path, the headers in the
# order they came, and the file the body was saved in (below the folder given as argument).
# The path picks the answer: /r/<hex of the reply>/upload.php answers that reply,
# /drop/upload.php closes the connection without answering.
import http.server
import json
import os
import sys

folder = sys.argv[1]
count = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The answer goes out in two writes: without this a delayed ACK holds the second for 40 ms.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_POST(self):
        global count
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        count += 1
        path = os.path.join(folder, "body_%d.json" % count)
        with open(path, "wb") as out:
            out.write(body)
        print(json.dumps({"path": self.path, "headers": list(self.headers.items()), "body": path}), flush=True)
        parts = self.path.split("/")
        if len(parts) > 2 and parts[1] == "drop":
            self.close_connection = True
            return
        reply = bytes.fromhex(parts[2]) if len(parts) > 3 and parts[1] == "r" else b""
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


class Server(http.server.HTTPServer):
    def get_request(self):
        pair = super().get_request()
        print("CONNECT", flush=True)
        return pair


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
