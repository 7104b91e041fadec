# Reads a CSV file with Python's csv module and prints each record as space-separated hex fields
# ("-" for an empty field), one record a line.
import csv
import sys

with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for record in csv.reader(f):
        print(' '.join(field.encode('utf-8').hex() or '-' for field in record))
