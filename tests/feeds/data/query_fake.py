# A competitor registry for the data connector tests on 127.0.0.1. Prints its port, then one
# JSON line per GET of query.php: the raw query and what urllib.parse.parse_qs reads from it.
# The transponder picks the answer: "hold..." answers only after 30 s, "unknown..." names no
# competitor, any other is competitor "R-" + transponder.
import http.server
import json
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The answer goes out in two writes: without this a delayed ACK holds the second for 40 ms.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        values = urllib.parse.parse_qs(target.query, keep_blank_values=True)
        print(json.dumps({"path": target.path, "query": target.query, "values": values}), flush=True)
        transponder = values.get("transponder", [""])[0]
        if transponder.startswith("hold"):
            time.sleep(30)
        if transponder.startswith("unknown"):
            answer = {"user_id": "", "first": "Nobody"}
        else:
            answer = {"user_id": "R-" + transponder, "email": "kart@example.org", "first": "Ann",
                      "last": "Driver", "nationality": "FI", "class": "Senior", "number": "12",
                      "transponder": transponder}
        reply = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
