# Reads a championship database with Python's own sqlite3 and prints one JSON object: the
# "championshipevents" rows in rowid order (the plain columns as stored, and "qualify" and "final"
# as the bytes they hold, Base64 encoded, with the SQL type they are stored as: a blob, or text
# that is the Base64 of the bytes) and the "championshipsettings" rows (type and Base64 value).
import base64
import binascii
import json
import sqlite3
import sys


def raw(value):
    if value is None:
        return b''
    if isinstance(value, bytes):
        return value
    try:
        return base64.b64decode(value, validate=True)
    except binascii.Error:
        return value.encode('utf-8')


def main(path):
    db = sqlite3.connect('file:%s?mode=ro' % path, uri=True)
    out = {'events': [], 'settings': []}
    for row in db.execute('SELECT uid, championship_uid, date, name, constructors, grid, qualify, '
                          'typeof(qualify), final, typeof(final) FROM championshipevents ORDER BY rowid'):
        out['events'].append({
            'uid': row[0], 'championship_uid': row[1], 'date': row[2], 'name': row[3],
            'constructors': row[4], 'grid': row[5],
            'qualify': base64.b64encode(raw(row[6])).decode('ascii'), 'qualifyType': row[7],
            'final': base64.b64encode(raw(row[8])).decode('ascii'), 'finalType': row[9]})
    for row in db.execute('SELECT type, value FROM championshipsettings ORDER BY rowid'):
        out['settings'].append({'type': row[0], 'value': base64.b64encode(raw(row[1])).decode('ascii')})
    print(json.dumps(out))


if __name__ == '__main__':
    main(sys.argv[1])
