#!/usr/bin/python3
"""The workbooks of the .xlsx reader and import benchmarks, and openpyxl's time for the same read.

xlsx_bench.py sheet FILE     a full 999 x 99 sheet: shared strings and numbers in turn
xlsx_bench.py entries FILE   998 competitor rows of 200 classes after a heading row: the most that
                              rows 1-999 hold
xlsx_bench.py openpyxl FILE  openpyxl's read-only read of every cell of rows 1-999, columns 1-99
                              (median milliseconds of 5 runs)
"""

import statistics
import sys
import time
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def column_name(c):
    name = ""
    while c:
        c, rest = divmod(c - 1, 26)
        name = chr(65 + rest) + name
    return name


def sheet(path):
    strings, rows = [], []
    for r in range(1, 1000):
        cells = []
        for c in range(1, 100):
            ref = column_name(c) + str(r)
            if (r + c) % 2:
                strings.append("Text %d-%d" % (r, c))
                cells.append('<c r="%s" t="s"><v>%d</v></c>' % (ref, len(strings) - 1))
            else:
                cells.append('<c r="%s"><v>%s</v></c>' % (ref, r * 1000.5 + c if c % 4 else r * 100 + c))
        rows.append('<row r="%d">%s</row>' % (r, "".join(cells)))
    parts = {
        "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        "</Types>",
        "_rels/.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % REL,
        "xl/workbook.xml": '<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
        '<sheet name="Entries" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL),
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>' % (REL, REL),
        "xl/worksheets/sheet1.xml": '<?xml version="1.0"?><worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>'
        % (MAIN, "".join(rows)),
        "xl/sharedStrings.xml": '<?xml version="1.0"?><sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>'
        % (MAIN, len(strings), len(strings), "".join("<si><t>%s</t></si>" % s for s in strings)),
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def entries(path):
    import openpyxl

    book = openpyxl.Workbook()
    ws = book.active
    ws.append(["SF", "regid", "class", "nationality", "club", "transponder_1"])
    for i in range(998):
        ws.append(["Surname%d First%d" % (i, i), "R%05d" % i, "Class %d" % (i % 200), "FIN", "Club %d" % (i % 50),
                   100000 + i])
    book.save(path)


def openpyxl_read(path):
    import openpyxl

    times = []
    for _ in range(5):
        start = time.perf_counter()
        book = openpyxl.load_workbook(path, read_only=True)
        count = 0
        for row in book.active.iter_rows(min_row=1, max_row=999, max_col=99, values_only=True):
            count += sum(1 for value in row if value is not None)
        book.close()
        times.append((time.perf_counter() - start) * 1000)
    print("%.1f ms, %d cells" % (statistics.median(times), count))


if __name__ == "__main__":
    {"sheet": sheet, "entries": entries, "openpyxl": openpyxl_read}[sys.argv[1]](sys.argv[2])
