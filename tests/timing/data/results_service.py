# A fake of the vendor's results service for the upload dialog tests, on Debian's python3,
# bound to 127.0.0.1 on a free port. Usage: results_service.py CONFIG.json
# Prints the port on its first line, then serves until killed. CONFIG is read again for every
# request, so a test may change the replies between its cases.
#
# CONFIG holds: "vendor", "package", "user", "password" (what the sign-ins must carry), "log"
# (a file that gets one line per request, below), and optionally "app", "login", "upload": the
# reply text of that step, or "<drop>" to close the connection without answering.
#
# A log line: "step=app|login|upload|unknown session=0|1 type=<content type> names=<field names
# joined by commas> values=<UTF-8 hex of each value, joined by commas> xmllint=<exit status or
# -1>". The last XMLData received is kept in LOG.xml.
#
# POST /upload/thirdparty/signin.jsp with VendorID and PackageID: the application sign-in; it
# sets the cookie "appsession". The user sign-in (loginName, loginPass) and POST
# /upload/thirdparty/upload.jsp (XMLData) need that cookie; XMLData goes through xmllint.
import http.cookies
import http.server
import json
import os
import socketserver
import subprocess
import sys
import tempfile
import threading
import urllib.parse

lock = threading.Lock()
SESSION = "s3ss10n-42"


def log(config, step, session, ctype, fields, lint=-1):
    names = ",".join(fields.keys())
    values = ",".join(v[0].encode("utf-8").hex() for v in fields.values())
    with lock:
        with open(config["log"], "a") as out:
            out.write("step=%s session=%d type=%s names=%s values=%s xmllint=%d\n"
                      % (step, 1 if session else 0, ctype.replace(" ", ""), names, values, lint))


def xmllint(text):
    with tempfile.NamedTemporaryFile("wb", suffix=".xml", delete=False) as f:
        f.write(text.encode("utf-8"))
        path = f.name
    try:
        run = subprocess.run(["/usr/bin/xmllint", "--noout", path], capture_output=True)
        return run.returncode
    finally:
        os.unlink(path)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, text, cookie=None):
        if text == "<drop>":
            self.close_connection = True
            self.wfile.flush()
            self.connection.shutdown(2)
            return
        body = text.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        if cookie:
            self.send_header("Set-Cookie", cookie)
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        with open(sys.argv[1]) as f:
            config = json.load(f)
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode("utf-8")
        fields = urllib.parse.parse_qs(raw, keep_blank_values=True)
        one = {k: v[0] for k, v in fields.items()}
        jar = http.cookies.SimpleCookie(self.headers.get("Cookie", ""))
        has_session = "appsession" in jar and jar["appsession"].value == SESSION
        ctype = self.headers.get("Content-Type", "")
        path = self.path.split("?")[0]
        if path == "/upload/thirdparty/signin.jsp" and "VendorID" in one:
            log(config, "app", has_session, ctype, fields)
            ok = one.get("VendorID") == config["vendor"] and one.get("PackageID") == config["package"]
            default = "Welcome\nStatus: AuthOK=1; Mode=thirdparty\n" if ok else "AuthOK=0"
            self.answer(config.get("app", default), "appsession=%s; Path=/upload/" % SESSION if ok else None)
        elif path == "/upload/thirdparty/signin.jsp":
            log(config, "login", has_session, ctype, fields)
            ok = has_session and one.get("loginName") == config["user"] and \
                one.get("loginPass") == config["password"]
            self.answer(config.get("login", "User AuthOK=1 ready" if ok else "User AuthOK=0"))
        elif path == "/upload/thirdparty/upload.jsp":
            xml = one.get("XMLData", "")
            with open(config["log"] + ".xml", "wb") as out:
                out.write(xml.encode("utf-8"))
            lint = xmllint(xml)
            log(config, "upload", has_session, ctype, fields, lint)
            ok = has_session and lint == 0
            self.answer(config.get("upload", "DataOK=1 stored" if ok else "DataOK=0 Rejected document"))
        else:
            log(config, "unknown", has_session, ctype, fields)
            self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
