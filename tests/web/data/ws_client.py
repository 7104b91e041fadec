# A WebSocket client on Debian's python3-websockets against the echo server of the web tests.
# Usage: ws_client.py PORT deflate|plain|notakeover
# Sends text and binary messages of several sizes and checks each echo, pings, and closes with
# code 4001. Prints one line per step; exits 1 on the first mismatch.
import asyncio
import random
import sys

import websockets
from websockets.extensions.permessage_deflate import ClientPerMessageDeflateFactory

SIZES = [0, 125, 126, 65535, 65536, 1 << 20]


def text_of(size, seed):
    rng = random.Random(seed)
    parts = []
    length = 0
    while length < size:
        part = '{"kart":%d,"lap":"0:4%d.%03d","pos":%d},' % (
            rng.randrange(99), rng.randrange(10), rng.randrange(1000), rng.randrange(30))
        parts.append(part)
        length += len(part)
    return "".join(parts)[:size]


def bytes_of(size, seed):
    rng = random.Random(seed)
    # Half random, half repeated, so that compression has something to find and something not.
    data = bytearray(rng.getrandbits(8) for _ in range(min(size, 4096)))
    while len(data) < size:
        data += data[: size - len(data)]
    return bytes(data[:size])


async def main(port, mode):
    uri = "ws://127.0.0.1:%d/web/websocket.script" % port
    options = {"max_size": None, "subprotocols": ["chat"], "ping_interval": None, "open_timeout": 30,
               "close_timeout": 30}
    if mode == "plain":
        options["compression"] = None
    elif mode == "notakeover":
        options["extensions"] = [ClientPerMessageDeflateFactory(
            server_no_context_takeover=True, client_no_context_takeover=True)]
        options["compression"] = None
    async with websockets.connect(uri, **options) as ws:
        print("extensions: %s" % ws.response_headers.get("Sec-WebSocket-Extensions", "none"))
        print("subprotocol: %s" % ws.subprotocol)
        seed = 1
        for size in SIZES:
            for kind in ("text", "binary"):
                seed += 1
                message = text_of(size, seed) if kind == "text" else bytes_of(size, seed)
                await ws.send(message)
                echo = await asyncio.wait_for(ws.recv(), 60)
                if echo != message:
                    print("echo %s %d differs (%s of %d)" % (kind, size, type(echo).__name__, len(echo)))
                    return 1
                print("echo %s %d ok" % (kind, size))
        # The same message twice more: the second may refer to the first.
        for _ in range(2):
            message = text_of(3000, 99)
            await ws.send(message)
            if await asyncio.wait_for(ws.recv(), 60) != message:
                print("repeat differs")
                return 1
        print("repeat ok")
        pong = await ws.ping(b"race")
        await asyncio.wait_for(pong, 30)
        print("pong ok")
        await ws.close(code=4001, reason="done")
        print("close %s" % ws.close_code)
    return 0


sys.exit(asyncio.run(main(int(sys.argv[1]), sys.argv[2])))
