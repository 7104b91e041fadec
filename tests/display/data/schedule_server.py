# A stand-in for the timing program's web server as the display's schedule fetcher sees it:
# answers every GET with the body of <folder>/reply, sets a session cookie, and records each
# request's target and Cookie header in <folder>/requests.log. While <folder>/hold exists a
# request waits (up to 60 s) before its answer. The port goes to <folder>/port.
import http.server
import os
import sys
import time

folder = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(self.path + "\t" + (self.headers.get("Cookie") or "") + "\n")
        until = time.time() + 60
        while os.path.exists(os.path.join(folder, "hold")) and time.time() < until:
            time.sleep(0.05)
        with open(os.path.join(folder, "reply"), "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Set-Cookie", "session=s42; Path=/")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
