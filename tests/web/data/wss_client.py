# A wss client on Debian's python3-websockets against the web server's echo page over TLS.
# Usage: wss_client.py PORT CA_PEM
# Trusts only the given authority (an SSL context). Sends a short and a 70000-byte text and
# checks each answer, pings and waits for the pong, then closes with 1000. Prints one line per
# step; exits 1 on a mismatch or an error.
import asyncio
import ssl
import sys

import websockets

port = int(sys.argv[1])
context = ssl.create_default_context(cafile=sys.argv[2])
big = "lap " * 17500


async def main():
    async with websockets.connect("wss://localhost:%d/web/ws.script" % port, ssl=context, compression=None,
                                  ping_interval=None, close_timeout=2, max_size=None) as ws:
        print("open", flush=True)
        await ws.send("small")
        if await asyncio.wait_for(ws.recv(), 30) != "echo:1:small":
            sys.exit(1)
        print("echo small ok", flush=True)
        await ws.send(big)
        if await asyncio.wait_for(ws.recv(), 30) != "echo:1:" + big:
            sys.exit(1)
        print("echo 70000 ok", flush=True)
        waiter = await ws.ping(b"lap")
        await asyncio.wait_for(waiter, 30)
        print("pong ok", flush=True)
        await ws.close(1000)
        print("close %d" % ws.close_code, flush=True)


asyncio.run(main())
