# A relay server for the publisher's HTTP mode on Debian's http.server. Prints its port, then
# one line per POST: "post EPOCH_MS CONTENT_TYPE COOKIE BODY" (COOKIE "-" when none came; the
# body is compact JSON on one line). Every answer sets the cookie "relay=seen".
# With an argument N the N-th post is read and then cut off: the connection closes without
# an answer.
import http.cookies
import http.server
import sys
import time

cut = int(sys.argv[1]) if len(sys.argv) > 1 else 0
posts = 0


def cookies(header):
    if not header:
        return '-'
    jar = http.cookies.SimpleCookie(header)
    return ','.join('%s=%s' % (name, jar[name].value) for name in sorted(jar))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def do_POST(self):
        global posts
        posts += 1
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        print('post %d %s %s %s' % (int(time.time() * 1000), self.headers.get('Content-Type'),
                                    cookies(self.headers.get('Cookie')),
                                    body.decode('utf-8').replace('\n', ' ')), flush=True)
        if posts == cut:
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header('Content-Length', '2')
        self.send_header('Set-Cookie', 'relay=seen')
        self.end_headers()
        self.wfile.write(b'ok')

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
