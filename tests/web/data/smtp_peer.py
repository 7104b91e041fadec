# SMTP servers for the mail tests on 127.0.0.1, on Debian's python3. Prints the port on its first
# line, then one line per event, and serves until killed.
# Usage: smtp_peer.py MODE [FOLDER] [--tls CHAIN KEY] [--connections]
# With --tls the server speaks TLS from the first byte (implicit TLS: aiosmtpd's ssl_context, an
# SSL context around the raw sockets). With --connections every connection prints "CONNECT".
#   accept   aiosmtpd; every message is saved raw to FOLDER/N.eml with FOLDER/N.rcpt (the
#            envelope recipients), and "MESSAGE N" printed
#   rcpt550  as accept, but RCPT TO of an address beginning with "nobody" gets 550
#   data550  as accept, but DATA gets 550
#   greet421 raw socket: every connection is greeted with 421 and closed ("CONNECT" printed)
#   auth530  raw socket: greets, answers EHLO, answers MAIL FROM with 530 ("QUIT" printed when
#            the client quits)
#   stall    raw socket: greets, then never answers
#   greetdrop raw socket: greets, then closes the connection on the client's first command
import socket
import ssl
import sys
import threading
import time

arguments = sys.argv[1:]
context = None
if "--tls" in arguments:
    at = arguments.index("--tls")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments[at + 1], arguments[at + 2])
    del arguments[at:at + 3]
connections = "--connections" in arguments
if connections:
    arguments.remove("--connections")
mode = arguments[0]
folder = arguments[1] if len(arguments) > 1 else None
count = 0
lock = threading.Lock()
# Connections are announced only once the port is out: aiosmtpd makes one of its own at start.
announce = False


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if mode == "rcpt550" and address.startswith("nobody"):
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        global count
        if mode == "data550":
            return "550 5.7.1 Message refused"
        with lock:
            count += 1
            n = count
        with open("%s/%d.eml" % (folder, n), "wb") as f:
            f.write(envelope.original_content)
        with open("%s/%d.rcpt" % (folder, n), "w") as f:
            f.write("\n".join(envelope.rcpt_tos))
        print("MESSAGE %d" % n, flush=True)
        return "250 Message accepted for delivery"


def line_of(conn):
    data = b""
    while not data.endswith(b"\n"):
        more = conn.recv(1)
        if not more:
            return None
        data += more
    return data


def raw(conn):
    # greet421 always tells of its connections.
    if connections or mode == "greet421":
        print("CONNECT", flush=True)
    if context:
        conn = context.wrap_socket(conn, server_side=True)
    if mode == "greet421":
        conn.sendall(b"421 4.3.2 Too busy, try later\r\n")
        time.sleep(0.2)
        return
    conn.sendall(b"220 raw.test ESMTP\r\n")
    if mode == "stall":
        time.sleep(60)
        return
    if mode == "greetdrop":
        line_of(conn)
        return
    while True:
        line = line_of(conn)
        if line is None:
            return
        word = line.strip().upper()
        if word.startswith(b"EHLO"):
            conn.sendall(b"250-raw.test\r\n250 SIZE 1000000\r\n")
        elif word.startswith(b"MAIL"):
            conn.sendall(b"530 5.7.0 Authentication required\r\n")
        elif word == b"QUIT":
            print("QUIT", flush=True)
            conn.sendall(b"221 Bye\r\n")
            return
        else:
            conn.sendall(b"503 5.5.1 Bad sequence of commands\r\n")


if mode in ("accept", "rcpt550", "data550"):
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import SMTP

    class AnnouncingSMTP(SMTP):
        def connection_made(self, transport):
            if announce and connections:
                print("CONNECT", flush=True)
            super().connection_made(transport)

    class AnnouncingController(Controller):
        def factory(self):
            return AnnouncingSMTP(self.handler, **self.SMTP_kwargs)

    port = free_port()
    controller = AnnouncingController(Handler(), hostname="127.0.0.1", port=port, ssl_context=context)
    controller.start()
    print(port, flush=True)
    announce = True
    while True:
        time.sleep(3600)
else:
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()

        def serve(c):
            try:
                raw(c)
            except (OSError, ssl.SSLError):
                pass
            finally:
                c.close()

        threading.Thread(target=serve, args=(conn,), daemon=True).start()
