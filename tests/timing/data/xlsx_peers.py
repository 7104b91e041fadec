#!/usr/bin/python3
"""Workbooks for the .xlsx reader tests, made at test time.

xlsx_peers.py openpyxl DIR   workbooks written by openpyxl, each NAME.xlsx with NAME.expect
xlsx_peers.py hostile DIR    damaged and hostile files (python's zipfile), NAME.xlsx each
xlsx_peers.py import DIR     the workbook of the import view tests
xlsx_peers.py table FILE     a workbook of the tab-separated rows on standard input (import tests)

NAME.expect holds one line per non-empty cell of rows 1-999 and columns 1-99, "row<TAB>column<TAB>
text", where text is the producer's own reading of its file put through cell_text below (the text
rules of the reader); backslash, tab and line feed are written \\\\, \\t and \\n.
"""

import datetime
import decimal
import io
import os
import sys
import zipfile


def number_text(value):
    """The shortest decimal text reading back to the value; whole numbers without fraction or
    exponent; positional from 1e-6 to below 1e21, else with an exponent."""
    if isinstance(value, int):
        return str(value)
    if value == int(value):
        return str(int(value))
    digits, exponent = shortest_digits(value)
    sign = "-" if value < 0 else ""
    if exponent < -6 or exponent >= 21:
        mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return "%s%se%s%d" % (sign, mantissa, "-" if exponent < 0 else "+", abs(exponent))
    if exponent < 0:
        return sign + "0." + "0" * (-exponent - 1) + digits
    if exponent + 1 >= len(digits):
        return sign + digits + "0" * (exponent + 1 - len(digits))
    return sign + digits[: exponent + 1] + "." + digits[exponent + 1 :]


def shortest_digits(value):
    # repr is the shortest round-trip form; its digits and the decimal exponent of the first.
    parts = decimal.Decimal(repr(abs(value))).as_tuple()
    digits = "".join(map(str, parts.digits))
    exponent = len(digits) + parts.exponent - 1
    return digits.rstrip("0") or "0", exponent


def time_text(hours, minutes, seconds):
    return "%02d:%02d:%02d" % (hours, minutes, seconds)


def cell_text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, (int, float)):
        return number_text(value)
    if isinstance(value, datetime.datetime):
        value = value + datetime.timedelta(microseconds=500000)
        value = value.replace(microsecond=0)
        if (value.hour, value.minute, value.second) == (0, 0, 0):
            return value.strftime("%Y-%m-%d")
        return value.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(value, datetime.date):
        return value.strftime("%Y-%m-%d")
    if isinstance(value, datetime.time):
        seconds = value.hour * 3600 + value.minute * 60 + value.second + (1 if value.microsecond >= 500000 else 0)
        return time_text(seconds // 3600, seconds // 60 % 60, seconds % 60)
    if isinstance(value, datetime.timedelta):
        seconds = round(value.total_seconds())
        return time_text(seconds // 3600, seconds // 60 % 60, seconds % 60)
    return str(value)


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def write_expect(path, cells):
    with open(path, "w", encoding="utf-8") as out:
        for (row, column), text in sorted(cells.items()):
            if text != "":
                out.write("%d\t%d\t%s\n" % (row, column, escape(text)))


def expect_from_openpyxl(path):
    """openpyxl's own reading of the file: the active sheet, cached values."""
    import openpyxl

    book = openpyxl.load_workbook(path, data_only=True)
    sheet = book.active
    cells = {}
    for row in sheet.iter_rows(min_row=1, max_row=min(999, sheet.max_row), max_col=min(99, sheet.max_column)):
        for cell in row:
            cells[(cell.row, cell.column)] = cell_text(cell.value)
    write_expect(path[: -len(".xlsx")] + ".expect", cells)


def make_openpyxl(folder):
    import openpyxl
    from openpyxl.utils.datetime import CALENDAR_MAC_1904

    # Texts, numbers, booleans, an error, date and time styles, a second sheet made active,
    # cells beyond column 99 and row 999.
    book = openpyxl.Workbook()
    first = book.active
    first.title = "Not this one"
    first["A1"] = "wrong sheet"
    sheet = book.create_sheet("Entries")
    rows = [
        ["Firstname", "Surname", "Transponder", "Licence", "Born", "Paid", "Ratio"],
        ["Äijä", "Müller-Lüdenscheid", 1234567, 9007199254740993, datetime.date(1990, 5, 20), True, 0.1],
        ["  spaced  ", "a<b&c>\"d'", 0, -42, datetime.datetime(2023, 7, 1, 13, 45, 30), False, 1 / 3],
        ["tab\there", "line\nbreak", 1e25, 2.5e-9, datetime.time(6, 7, 8), "#N/A", -2.75],
        ["", None, 123456.789, 1e21, datetime.datetime(1900, 1, 1), "#DIV/0!", 100.5],
    ]
    for r, values in enumerate(rows, start=1):
        for c, value in enumerate(values, start=1):
            if value is not None:
                sheet.cell(row=r, column=c, value=value)
    # Built-in formats: 14 (a date), 21 (a time), 22 (date and time), 46 (elapsed time).
    for c, (serial, code) in enumerate([(32648, "mm-dd-yy"), (0.75, "h:mm:ss"), (45000.5, "m/d/yy h:mm"),
                                        (0.5, "[h]:mm:ss"), (59, "mm-dd-yy"), (61, "mm-dd-yy"), (1, "mm-dd-yy")],
                                       start=1):
        cell = sheet.cell(row=7, column=c, value=serial)
        cell.number_format = code
    # Custom codes: letters inside quotes or brackets are no date; outside they are.
    for c, (serial, code) in enumerate([(44000, '"Day" 0'), (44000, "[Red]0.00"), (44000, "dd.mm.yyyy"),
                                        (44000.25, "yyyy-mm-dd hh:mm"), (12.5, '0.0"h"'), (0.25, "hh:mm"),
                                        (44000, "0;[Red]dd.mm.yy")], start=1):
        cell = sheet.cell(row=8, column=c, value=serial)
        cell.number_format = code
    # Blank rows between, the corner of the read area, and what lies past it.
    sheet.cell(row=12, column=2, value="after blank rows")
    sheet.cell(row=999, column=99, value="corner")
    sheet.cell(row=999, column=100, value="past column 99")
    sheet.cell(row=1000, column=1, value="past row 999")
    book.active = 1
    path = os.path.join(folder, "openpyxl_cells.xlsx")
    book.save(path)
    expect_from_openpyxl(path)

    # The 1904 date system.
    book = openpyxl.Workbook()
    book.epoch = CALENDAR_MAC_1904
    sheet = book.active
    sheet["A1"] = datetime.date(1990, 5, 20)
    sheet["B1"] = datetime.datetime(2001, 2, 3, 4, 5, 6)
    sheet["C1"] = datetime.date(1904, 1, 2)
    sheet["D1"] = 7
    path = os.path.join(folder, "openpyxl_1904.xlsx")
    book.save(path)
    expect_from_openpyxl(path)


def workbook_parts(sheet_xml, shared=None, workbook_xml=None, extra=None):
    """The parts of a minimal workbook around one sheet."""
    workbook_xml = workbook_xml or (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
            'Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
            'Target="sharedStrings.xml"/></Relationships>')
    root = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
            'Target="xl/workbook.xml"/></Relationships>')
    parts = {"_rels/.rels": root, "xl/workbook.xml": workbook_xml, "xl/_rels/workbook.xml.rels": rels}
    if sheet_xml is not None:
        parts["xl/worksheets/sheet1.xml"] = sheet_xml
    if shared is not None:
        parts["xl/sharedStrings.xml"] = shared
    parts.update(extra or {})
    return parts


def write_zip(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


SHEET_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>'
              '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
SHEET_TAIL = "</sheetData></worksheet>"
SHARED = ('<?xml version="1.0" encoding="UTF-8"?>'
          '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">'
          '<si><t>zero</t></si><si><t>one</t></si></sst>')


def make_hostile(folder):
    def out(name):
        return os.path.join(folder, name)

    with open(out("renamed_text.xlsx"), "w") as f:
        f.write("Firstname;Surname\nAnna;Berg\n")
    good = io.BytesIO()
    with zipfile.ZipFile(good, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in workbook_parts(SHEET_HEAD + '<row r="1"><c r="A1" t="s"><v>1</v></c></row>' + SHEET_TAIL,
                                         SHARED).items():
            z.writestr(name, text)
    data = good.getvalue()
    with open(out("good.xlsx"), "wb") as f:
        f.write(data)
    with open(out("truncated.xlsx"), "wb") as f:
        f.write(data[: len(data) * 2 // 3])
    write_zip(out("no_workbook.xlsx"), {"xl/worksheets/sheet1.xml": SHEET_HEAD + SHEET_TAIL})
    write_zip(out("missing_sheet.xlsx"), workbook_parts(None, SHARED))
    # An index past the table, one past 64 bits, and one that is no number.
    for name, index in [("index_past_table", "2"), ("index_huge", "4294967296"),
                        ("index_overflow", "99999999999999999999999"), ("index_letters", "1x")]:
        write_zip(out(name + ".xlsx"), workbook_parts(
            SHEET_HEAD + '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>%s</v></c></row>' % index + SHEET_TAIL,
            SHARED))
    # Nested entities (a billion laughs) in the sheet and in the shared strings.
    laughs = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">'
              + "".join('<!ENTITY lol%d "%s">' % (i, ("&lol%d;" % (i - 1) if i > 1 else "&lol;") * 10)
                        for i in range(1, 10))
              + ']>')
    write_zip(out("entities_sheet.xlsx"), workbook_parts(
        laughs + '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        '<row r="1"><c r="A1" t="inlineStr"><is><t>&lol9;</t></is></c></row>' + SHEET_TAIL))
    write_zip(out("entities_strings.xlsx"), workbook_parts(
        SHEET_HEAD + '<row r="1"><c r="A1" t="s"><v>0</v></c></row>' + SHEET_TAIL,
        laughs + '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>&lol9;</t></si></sst>'))
    # A sheet inflating to gigabytes (a deflated run of blanks).
    with zipfile.ZipFile(out("bomb.xlsx"), "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, text in workbook_parts(None, SHARED).items():
            z.writestr(name, text)
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as part:
            part.write((SHEET_HEAD + '<row r="1"><c r="A1" t="s"><v>0</v></c></row>').encode())
            blanks = b" " * (1 << 24)
            for _ in range(2 * 64):  # 2 GiB
                part.write(blanks)
            part.write(SHEET_TAIL.encode())
    # Damaged XML: the sheet ends in the middle of row 3; rows 1 and 2 stay.
    write_zip(out("damaged_sheet.xlsx"), workbook_parts(
        SHEET_HEAD + '<row r="1"><c r="A1" t="inlineStr"><is><t>first</t></is></c></row>'
        '<row r="2"><c r="A2"><v>2</v></c><c r="B2" t="inlineStr"><is><t>second</t></is></c></row>'
        '<row r="3"><c r="A3" t="inlineStr"><is><t>thi'))
    # Letters in a number cell are shown as written.
    write_zip(out("letters_in_number.xlsx"), workbook_parts(
        SHEET_HEAD + '<row r="1"><c r="A1"><v>12a</v></c><c r="B1"><v> 7 </v></c><c r="C1"><v>1e3</v></c></row>'
        + SHEET_TAIL))
    # Cells and rows without references follow the previous ones.
    write_zip(out("no_references.xlsx"), workbook_parts(
        SHEET_HEAD + '<row><c t="inlineStr"><is><t>a</t></is></c><c t="inlineStr"><is><t>b</t></is></c></row>'
        '<row r="4"><c r="C4"><v>3</v></c><c><v>4</v></c></row><row><c><v>5</v></c></row>' + SHEET_TAIL))


def make_import(folder):
    import openpyxl

    # The workbook of the import view tests: a heading, data ending at row 12 with blank rows.
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(["Name", "Club", "Transponder", "Born", "Class"])
    sheet.append(["Anna Berg", "KC North", 1001, datetime.date(1990, 5, 20), "Junior"])
    sheet.append(["Bo Lund", "KC South", 1002, "1990-05-20", "senior"])
    sheet.append(["Cai Holm", "KC West", 1003, None, "Senior"])
    sheet.cell(row=8, column=1, value="Dan Ek")
    sheet.cell(row=8, column=3, value=1004)
    sheet.cell(row=12, column=1, value="Eva Ny")
    sheet.cell(row=12, column=2, value="KC East")
    book.save(os.path.join(folder, "entries.xlsx"))


def make_table(path):
    """A one-sheet workbook of the tab-separated rows on standard input; "date:1990-05-20" is a
    date cell, "number:7" a number cell, anything else a text cell (empty: no cell)."""
    import openpyxl

    book = openpyxl.Workbook()
    sheet = book.active
    for r, line in enumerate(sys.stdin.read().split("\n"), start=1):
        for c, cell in enumerate(line.split("\t"), start=1):
            if cell.startswith("date:"):
                sheet.cell(row=r, column=c, value=datetime.date.fromisoformat(cell[5:]))
            elif cell.startswith("number:"):
                sheet.cell(row=r, column=c, value=float(cell[7:]) if "." in cell else int(cell[7:]))
            elif cell:
                sheet.cell(row=r, column=c, value=cell)
    book.save(path)


if __name__ == "__main__":
    command, target = sys.argv[1], sys.argv[2]
    if command == "table":
        make_table(target)
    else:
        os.makedirs(target, exist_ok=True)
        {"openpyxl": make_openpyxl, "hostile": make_hostile, "import": make_import}[command](target)
