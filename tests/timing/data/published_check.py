# Prints the results rows of an event database, read with Python's own sqlite3, as one JSON
# list in rowid order: uid, published (empty for NULL) and the hex of data.
import json
import sqlite3
import sys

db = sqlite3.connect('file:%s?mode=ro' % sys.argv[1], uri=True, timeout=5)
out = []
for uid, published, data in db.execute('SELECT uid, published, data FROM results ORDER BY rowid'):
    if isinstance(data, str):
        data = data.encode('utf-8')
    out.append({'uid': uid, 'published': published or '', 'data': (data or b'').hex()})
print(json.dumps(out))
