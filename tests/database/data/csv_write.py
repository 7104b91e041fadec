# Writes a CSV text with Python's csv module (its own dialect: CR LF line ends, quotes only
# where needed) to the file named first, without the last line end, and prints the records it
# wrote as space-separated hex fields ("-" for an empty field).
import csv
import io
import sys

records = [
    ['name', 'laps', 'note'],
    ['Anna', '12', 'plain'],
    ['O"Brien <b>', '3', 'a,b'],
    ['multi\nline', '7', 'cr\r\nlf'],
    ['J\u00f6rg \u00c5', '', 'trailing  '],
    ['"quoted"', '0', ''],
]
out = io.StringIO(newline='')
csv.writer(out).writerows(records)
text = out.getvalue()
assert text.endswith('\r\n')
with open(sys.argv[1], 'w', newline='', encoding='utf-8') as f:
    f.write(text[:-2])
for record in records:
    print(' '.join(field.encode('utf-8').hex() or '-' for field in record))
