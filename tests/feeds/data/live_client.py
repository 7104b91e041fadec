# A display or browser client of the race web server's live pages on Debian's
# python3-websockets. Usage:
#   live_client.py PORT PAGE ENCODING REQUEST [AFTER SECOND] [KEY]
# ENCODING is binary, text or none (send nothing). After AFTER data frames it sends SECOND the
# same way. Prints one line per data frame: "B" and the decoded race state for a binary frame
# (or "M" and the hex of a master.script frame when PAGE names it), "T" and the text for a
# text frame; "quiet" when no frame came for QUIET_SECONDS, then ends.
import asyncio
import struct
import sys

import websockets

# Long enough that a loaded machine's late frame is not taken for the end of the frames.
QUIET_SECONDS = 5


def table_entry(index):
    value = index << 8
    for _ in range(8):
        value = ((value << 1) ^ 0x1021) if value & 0x8000 else value << 1
    return value & 0xFFFF


TABLE = [table_entry(i) for i in range(256)]


def crc16(data):
    # The form's check value: the byte goes in after the shift, not before.
    crc = 0xFFFF
    for byte in data:
        crc = ((crc << 8) ^ byte ^ TABLE[crc >> 8]) & 0xFFFF
    return crc


assert crc16(b'123456789') == 0xA69D


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError('short at %d' % self.at)
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack('>H', self.take(2))[0]

    def u32(self):
        return struct.unpack('>I', self.take(4))[0]

    def u64(self):
        return struct.unpack('>Q', self.take(8))[0]

    def text(self):
        return self.take(self.u16()).decode('utf-8')

    def version(self):
        if self.u32() != 0xF00F:
            raise ValueError('no marker')
        first = self.u8()
        if first < 0x80:
            return first
        return int.from_bytes(self.take(first - 0x80), 'big')


def race_state(data):
    r = Reader(data)
    r.version()
    r.u64()                              # write time
    run = r.u32()
    r.u64()                              # best lap time
    for _ in range(r.u32()):             # best sectors
        r.u64()
    state = r.u8()
    r.version()                          # run type
    r.take(5)
    r.u32()
    r.take(3)
    r.text()
    r.take(3)
    r.take(6)
    texts = [r.text() for _ in range(9)]  # reserved, name, group, heat, track, length, 3 reserved
    r.take(2)                            # reserved flag, finishing
    r.u32()                              # lights
    r.u32()                              # flag
    r.text()                             # flag competitor number
    r.u32()
    r.u32()
    r.u64()                              # first start
    r.u64()                              # stop
    race_time = r.u64()
    r.u64()                              # running time
    r.u32()                              # remaining laps
    records = r.u32()
    crc = 'ok' if crc16(data[:-2]) == struct.unpack('>H', data[-2:])[0] else 'bad'
    return 'run=%d state=%d name=%s raceTime=%d records=%d crc=%s' % (run, state, texts[1], race_time, records, crc)


async def main():
    port, page, encoding, request = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    after = int(sys.argv[5]) if len(sys.argv) > 6 else -1
    second = sys.argv[6] if len(sys.argv) > 6 else ''
    key = sys.argv[7] if len(sys.argv) > 7 else ''
    headers = {'Authorization': 'Bearer ' + key} if key else {}

    def send_form(text):
        return text.encode() if encoding == 'binary' else text

    async with websockets.connect('ws://127.0.0.1:%s/%s' % (port, page), compression=None,
                                  extra_headers=headers, open_timeout=30) as ws:
        print('open', flush=True)
        if encoding != 'none':
            await ws.send(send_form(request))
        frames = 0
        while True:
            try:
                message = await asyncio.wait_for(ws.recv(), QUIET_SECONDS)
            except asyncio.TimeoutError:
                print('quiet', flush=True)
                return
            if isinstance(message, bytes):
                if 'master' in page:
                    print('M ' + message.hex(), flush=True)
                else:
                    try:
                        print('B ' + race_state(message), flush=True)
                    except ValueError as e:
                        print('B unreadable %s' % e, flush=True)
            else:
                print('T ' + message.replace('\n', '\\n'), flush=True)
            frames += 1
            if frames == after:
                await ws.send(send_form(second))

if __name__ == '__main__':
    try:
        asyncio.run(main())
    except Exception as e:
        print('error', type(e).__name__, e, flush=True)
