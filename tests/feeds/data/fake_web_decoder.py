#!/usr/bin/python3
"""Stands in for a decoder with the web service, which cannot be had here.

usage: fake_web_decoder.py <command fifo> <clock offset ms> [<clock year>]

Serves on one loopback port (its number first): the WebSocket at "/", on which it pushes
passing records, and through the request hook "/gettime.json" ({"time": the fake's clock})
and "/passing.json" (the stored record of "?id=N", or the latest without a query; 404 for an
unknown id). The fake's clock is the local time plus the offset; a clock year replaces the
year of the clock document. Times are "yyyy-MM-dd hh:mm:ss:zzz" in local time.

Commands, one per line from the fifo, each answered with "OK <command>" on stdout:
  store <id> <transponder>          keeps a record at the fake's clock, not sent
  send <id> <transponder> [<year>]  keeps and sends one (the year replaces the time's)
  raw <text>                        sends the text as it is
  drop                              closes the WebSocket
  latest_for_all                    answers every "?id=N" with the latest record
Reports: "WS <n>" when a WebSocket opens after n clock requests, "GET <path>" per record
request.
"""
import asyncio
import datetime
import http
import json
import sys
import threading
import time
import urllib.parse

import websockets

state = {"records": {}, "latest": None, "sockets": set(), "clock_requests": 0, "latest_for_all": False}


def say(text):
    print(text, flush=True)


def clock_text(offset_ms, year=None):
    now = time.time() + offset_ms / 1000.0
    moment = datetime.datetime.fromtimestamp(now)
    text = moment.strftime("%Y-%m-%d %H:%M:%S") + ":%03d" % (moment.microsecond // 1000)
    if year:
        text = "%04d" % int(year) + text[4:]
    return text


def main():
    fifo, offset_ms = sys.argv[1], int(sys.argv[2])
    clock_year = sys.argv[3] if len(sys.argv) > 3 else None

    def record(ident, transponder, year=None):
        body = {"id": ident, "transponder": transponder, "time": clock_text(offset_ms, year)}
        text = json.dumps(body)
        state["records"][ident] = text
        state["latest"] = text
        return text

    async def process_request(path, headers):
        url = urllib.parse.urlparse(path)
        if url.path == "/gettime.json":
            state["clock_requests"] += 1
            say("CLOCK %d" % state["clock_requests"])
            body = json.dumps({"time": clock_text(offset_ms, clock_year)}).encode()
            return http.HTTPStatus.OK, [("Content-Type", "application/json")], body
        if url.path == "/passing.json":
            say("GET " + path)
            query = urllib.parse.parse_qs(url.query)
            if "id" in query and not state["latest_for_all"]:
                text = state["records"].get(int(query["id"][0]))
            else:
                text = state["latest"]
            if text is None:
                return http.HTTPStatus.NOT_FOUND, [], b"no such record"
            return http.HTTPStatus.OK, [("Content-Type", "application/json")], text.encode()
        return None

    async def handler(socket, path=None):
        state["sockets"].add(socket)
        say("WS %d" % state["clock_requests"])
        try:
            await socket.wait_closed()
        finally:
            state["sockets"].discard(socket)

    async def command(line):
        words = line.split(" ")
        if words[0] == "store":
            record(int(words[1]), int(words[2]))
        elif words[0] == "send":
            text = record(int(words[1]), int(words[2]), words[3] if len(words) > 3 else None)
            for socket in list(state["sockets"]):
                await socket.send(text)
        elif words[0] == "raw":
            for socket in list(state["sockets"]):
                await socket.send(line[4:])
        elif words[0] == "drop":
            for socket in list(state["sockets"]):
                await socket.close()
        elif words[0] == "latest_for_all":
            state["latest_for_all"] = True
        say("OK " + line)

    async def serve():
        loop = asyncio.get_running_loop()
        server = await websockets.serve(handler, "127.0.0.1", 0, process_request=process_request)
        say("%d" % server.sockets[0].getsockname()[1])
        done = loop.create_future()

        def read_commands():
            with open(fifo) as commands:
                for line in commands:
                    line = line.rstrip("\n")
                    if line:
                        asyncio.run_coroutine_threadsafe(command(line), loop).result()
            loop.call_soon_threadsafe(done.set_result, None)

        threading.Thread(target=read_commands, daemon=True).start()
        await done
        server.close()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
