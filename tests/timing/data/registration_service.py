# A registration web site on 127.0.0.1 for the competitor import. Usage:
# registration_service.py FOLDER [CHAIN KEY]. Prints its port, then serves until ended; with a
# certificate chain and key over HTTPS.
#   /list        the file FOLDER/reply as it is (the test writes it)
#   /close       closes the connection without an answer
#   /huge        announces a body of 1 GiB and sends it slowly
#   /slow        sends nothing and keeps the connection
#   /photo/W.png a PNG W pixels wide and W/2 high (python3-pil); /photo/bad.png is no image
#   /count       the number of photo requests so far
import http.server
import io
import os
import ssl
import sys
import threading
import time

folder = sys.argv[1]
photos = 0
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body, kind="application/json"):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        global photos
        path = self.path.split("?")[0]
        if path == "/list":
            with open(os.path.join(folder, "reply"), "rb") as f:
                self.answer(f.read())
            with open(os.path.join(folder, "accept"), "w") as f:
                f.write(self.headers.get("accept", ""))
        elif path == "/close":
            self.close_connection = True
            self.connection.shutdown(2)
        elif path == "/huge":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            try:
                for _ in range(600):
                    self.wfile.write(b"x" * 1024)
                    time.sleep(0.05)
            except OSError:
                pass
        elif path == "/slow":
            time.sleep(60)
        elif path.startswith("/photo/"):
            with lock:
                photos += 1
            name = path[len("/photo/"):]
            if name == "bad.png":
                self.answer(b"not an image", "image/png")
                return
            from PIL import Image
            width = int(name.split(".")[0])
            out = io.BytesIO()
            Image.new("RGB", (width, width // 2), (200, 40, 40)).save(out, "PNG")
            self.answer(out.getvalue(), "image/png")
        elif path == "/count":
            with lock:
                self.answer(str(photos).encode(), "text/plain")
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
