# Reads the "results" table of an event database with Python's own sqlite3 and prints one JSON
# list, a row each in rowid order: the header columns as stored, the sha256 and Base64 of "data"
# (a blob, or Base64 text), and what the race-state stream form's header says (run name, group,
# heat, run-type name, first start, stop, record count), read as the live-protocol tests read it.
import base64
import binascii
import hashlib
import json
import sqlite3
import struct
import sys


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

    def u32(self):
        return struct.unpack('>I', self.take(4))[0]

    def u64(self):
        return struct.unpack('>Q', self.take(8))[0]

    def text(self):
        return self.take(struct.unpack('>H', self.take(2))[0]).decode('utf-8')

    def version(self):
        if self.u32() != 0xF00F:
            raise ValueError('no marker')
        first = self.u8()
        if first < 0x80:
            return first
        return int.from_bytes(self.take(first - 0x80), 'big')


def header(data):
    try:
        r = Reader(data)
        r.version()
        r.u64()
        r.u32()
        r.u64()
        for _ in range(r.u32()):
            r.u64()
        r.u8()
        r.version()
        r.take(5)
        r.u32()
        r.take(3)
        type_name = r.text()
        r.take(3)
        r.take(6)
        texts = [r.text() for _ in range(9)]
        r.take(2)
        r.u32()
        r.u32()
        r.text()
        r.u32()
        r.u32()
        first_start = r.u64()
        stop = r.u64()
        r.u64()
        r.u64()
        r.u32()
        records = r.u32()
        return {'read': True, 'typeName': type_name, 'name': texts[1], 'group': texts[2], 'heat': texts[3],
                'firstStart': str(first_start), 'stop': str(stop), 'records': records}
    except (ValueError, UnicodeDecodeError, struct.error, IndexError):
        return {'read': False}


def raw(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if value is None:
        return b''
    try:
        return base64.b64decode(value, validate=True)
    except (binascii.Error, ValueError):
        return str(value).encode('utf-8')


def main(path):
    db = sqlite3.connect('file:%s?mode=ro' % path, uri=True, timeout=5)
    columns = ['uid', 'start', 'stop', 'type', 'runtype', 'sorting', 'scoring', 'laps', 'lapcutter',
               'onlyprepared', 'racinggroup', 'heat', 'name']
    out = []
    for row in db.execute('SELECT %s, data FROM results ORDER BY rowid' % ', '.join(columns)).fetchall():
        entry = {name: (str(value) if value is not None else '') for name, value in zip(columns, row)}
        data = raw(row[-1])
        entry['sha256'] = hashlib.sha256(data).hexdigest()
        entry['data'] = base64.b64encode(data).decode('ascii')
        entry['run'] = header(data)
        out.append(entry)
    print(json.dumps(out))


if __name__ == '__main__':
    main(sys.argv[1])
