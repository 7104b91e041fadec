# Prints the names of the event database's groups table, one a line, in row order, read with
# Python's sqlite3; "NO TABLE" when the table is gone.
import sqlite3
import sys


def main(path):
    connection = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        rows = connection.execute("SELECT name FROM groups ORDER BY rowid").fetchall()
    except sqlite3.OperationalError:
        print("NO TABLE")
        return 0
    for (name,) in rows:
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
