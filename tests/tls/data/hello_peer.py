#!/usr/bin/python3
# Sends a client's handshake messages to a TLS server on 127.0.0.1 and prints what it answers:
#   hello_peer.py <port>
# Each input line is "hs <hex>" (handshake messages, sent as one record) or "ccs" (a
# change_cipher_spec record). After an "hs" line the first handshake message of the answer is
# printed as "hs <hex>", an alert as "alert <hex>", or "closed".
import socket
import sys


def main():
    conn = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
    buffered = b""

    def record():
        nonlocal buffered
        while len(buffered) < 5 or len(buffered) < 5 + int.from_bytes(buffered[3:5], "big"):
            try:
                chunk = conn.recv(65536)
            except OSError:
                return None
            if not chunk:
                return None
            buffered += chunk
        length = int.from_bytes(buffered[3:5], "big")
        found = (buffered[0], buffered[5 : 5 + length])
        buffered = buffered[5 + length :]
        return found

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "ccs":
            conn.sendall(bytes.fromhex("140303000101"))
            continue
        payload = bytes.fromhex(words[1])
        conn.sendall(bytes([22, 3, 1]) + len(payload).to_bytes(2, "big") + payload)
        handshake = b""
        while True:
            found = record()
            if found is None:
                print("closed", flush=True)
                break
            if found[0] == 21:
                print("alert", found[1].hex(), flush=True)
                break
            if found[0] != 22:
                continue
            handshake += found[1]
            if len(handshake) >= 4 and len(handshake) >= 4 + int.from_bytes(handshake[1:4], "big"):
                print("hs", handshake[: 4 + int.from_bytes(handshake[1:4], "big")].hex(), flush=True)
                break
    conn.close()


main()
