# Prints, with Python's own sqlite3, the rows of the "bestlaptimes" table of an event database as
# one JSON array of objects by column name, in rowid order.
import json
import sqlite3
import sys


def main(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
    db.row_factory = sqlite3.Row
    rows = db.execute("SELECT * FROM bestlaptimes ORDER BY rowid").fetchall()
    print(json.dumps([{key: row[key] for key in row.keys()} for row in rows], ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
