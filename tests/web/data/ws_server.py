# A WebSocket echo server on Debian's python3-websockets for the client tests, on 127.0.0.1.
# Usage: ws_server.py deflate|plain. Prints the port, then echoes every message. The text
# "ping-me" makes it ping with the payload "kart" and, once the pong has come, send "pong ok".
# Unmasked client frames are refused by the library.
import asyncio
import sys

import websockets

compression = "deflate" if sys.argv[1] == "deflate" else None


async def handler(ws, path=None):
    async for message in ws:
        if message == "ping-me":
            waiter = await ws.ping(b"kart")
            await asyncio.wait_for(waiter, 10)
            await ws.send("pong ok")
        else:
            await ws.send(message)


async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, compression=compression, max_size=None) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()


asyncio.run(main())
