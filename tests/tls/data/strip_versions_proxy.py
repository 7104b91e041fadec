# A TCP proxy on 127.0.0.1 that takes supported_versions out of every ClientHello, as a
# middlebox that knows only TLS 1.2 would, and reports what passes, one line each:
#   hello <n> versions=<0|1> scsv=<0|1>     a ClientHello (whether it had supported_versions,
#                                           whether it offers TLS_FALLBACK_SCSV 0x5600)
#   serverhello <n> version=<hex> sentinel=<0|1>
#   alert <n> <client|server> <level> <description>   a plaintext alert
# Usage: strip_versions_proxy.py <listen port> <upstream port>
import socket
import sys
import threading

lock = threading.Lock()


def say(text):
    with lock:
        print(text, flush=True)


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            return None
        data += part
    return data


def read_record(sock):
    header = read_exact(sock, 5)
    if header is None:
        return None
    body = read_exact(sock, int.from_bytes(header[3:5], "big"))
    if body is None:
        return None
    return header, body


def strip(hello):
    """The ClientHello body without supported_versions; whether it had one; whether it offers
    the fallback suite."""
    pos = 2 + 32
    pos += 1 + hello[pos]
    suites_length = int.from_bytes(hello[pos:pos + 2], "big")
    suites = hello[pos + 2:pos + 2 + suites_length]
    scsv = any(suites[k:k + 2] == b"\x56\x00" for k in range(0, len(suites), 2))
    pos += 2 + suites_length
    pos += 1 + hello[pos]
    if pos + 2 > len(hello):
        return hello, False, scsv
    end = pos + 2 + int.from_bytes(hello[pos:pos + 2], "big")
    kept = b""
    found = False
    k = pos + 2
    while k + 4 <= end:
        kind = int.from_bytes(hello[k:k + 2], "big")
        length = int.from_bytes(hello[k + 2:k + 4], "big")
        if kind == 43:
            found = True
        else:
            kept += hello[k:k + 4 + length]
        k += 4 + length
    return hello[:pos] + len(kept).to_bytes(2, "big") + kept, found, scsv


def pump(number, source, target, side, state):
    try:
        while True:
            record = read_record(source)
            if record is None:
                break
            header, body = record
            kind = header[0]
            if kind == 20:
                state[side] = True
            elif kind == 21 and not state[side] and len(body) == 2:
                say("alert %d %s %d %d" % (number, side, body[0], body[1]))
            elif kind == 22 and not state[side] and body[:1] == b"\x02" and len(body) >= 38:
                version = body[4:6].hex()
                sentinel = body[6 + 24:6 + 32] in (b"DOWNGRD\x01", b"DOWNGRD\x00")
                say("serverhello %d version=%s sentinel=%d" % (number, version, int(sentinel)))
            target.sendall(header + body)
    except OSError:
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(number, client, upstream_port):
    upstream = socket.create_connection(("127.0.0.1", upstream_port))
    record = read_record(client)
    if record is None or record[0][0] != 22 or record[1][:1] != b"\x01":
        client.close()
        upstream.close()
        return
    header, body = record
    hello, found, scsv = strip(body[4:4 + int.from_bytes(body[1:4], "big")])
    say("hello %d versions=%d scsv=%d" % (number, int(found), int(scsv)))
    message = b"\x01" + len(hello).to_bytes(3, "big") + hello
    upstream.sendall(header[:3] + len(message).to_bytes(2, "big") + message)
    state = {"client": False, "server": False}
    up = threading.Thread(target=pump, args=(number, client, upstream, "client", state))
    up.start()
    pump(number, upstream, client, "server", state)
    up.join()
    client.close()
    upstream.close()


def main():
    listen_port, upstream_port = int(sys.argv[1]), int(sys.argv[2])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen_port))
    server.listen(8)
    number = 0
    while True:
        client, _ = server.accept()
        number += 1
        threading.Thread(target=serve, args=(number, client, upstream_port), daemon=True).start()


main()
