# Python's csv module on the table editor's CSV files.
#   read FILE:  prints each record of FILE as space-separated hex fields ("-" when empty), and on
#               stderr the line ends it saw ("lf", "crlf").
#   write FILE: writes records in csv's own dialect (CR LF, quotes only where needed, doubled
#               inside), without the last line end, and prints them as read does.
import csv
import io
import sys


def show(records):
    for record in records:
        print(' '.join(field.encode('utf-8').hex() or '-' for field in record))


mode, path = sys.argv[1], sys.argv[2]
if mode == 'read':
    with open(path, 'rb') as f:
        raw = f.read()
    ends = 'crlf' if b'\r\n' in raw else 'lf'
    with open(path, newline='', encoding='utf-8') as f:
        records = list(csv.reader(f))
    # Every field quoted: csv.QUOTE_ALL writes the same records back byte for byte.
    out = io.StringIO(newline='')
    csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator='\n').writerows(records)
    sys.stderr.write(ends + (' all-quoted' if out.getvalue().encode('utf-8') == raw else ' not-all-quoted') + '\n')
    show(records)
else:
    records = [
        ['number', 'name', 'club'],
        ['7', 'Anna', 'plain'],
        ['12', 'O"Brien <b>', 'a,b'],
        ['3', 'multi\nline', 'cr\r\nlf'],
        ['', 'J\u00f6rg \u00c5', '=1+2'],
        ['40', '"quoted"', ''],
    ]
    out = io.StringIO(newline='')
    csv.writer(out).writerows(records)
    text = out.getvalue()
    assert text.endswith('\r\n')
    with open(path, 'w', newline='', encoding='utf-8') as f:
        f.write(text[:-2])
    show(records)
