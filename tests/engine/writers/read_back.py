#!/usr/bin/python3
"""Prints every cell of a workbook as JSON lines, read by Debian's xlrd (.xls),
openpyxl (.xlsx), zipfile and ElementTree (.ods, by OpenDocument's rules for
white space) or the csv module (.csv, which must start with a UTF-8 byte-order
mark and end its rows in CR LF): sheet, row and column (1-based), kind, value,
number format.

Usage: read_back.py FILE
"""
import io
import json
import re
import sys
import zipfile

# openpyxl leaves "_xHHHH_" in inline strings as written; Excel decodes it, and
# so does this script, so a value reads as a spreadsheet application shows it.
ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decode(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)

OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"


def q(ns, name):
    return "{%s}%s" % (ns, name)


def paragraph_text(p):
    """A paragraph's text: a run of raw white space reads as one space, and as
    none at the start; text:s, text:tab and text:line-break as what they stand for."""
    items = []  # (character, whether it is a raw space that a next one joins)

    def raw(s):
        for ch in s:
            if ch in " \t\r\n":
                if items and not items[-1][1]:
                    items.append((" ", True))
            else:
                items.append((ch, False))

    def walk(element):
        if element.text:
            raw(element.text)
        for child in element:
            if child.tag == q(TEXT, "s"):
                items.extend([(" ", False)] * int(child.get(q(TEXT, "c"), "1")))
            elif child.tag == q(TEXT, "tab"):
                items.append(("\t", False))
            elif child.tag == q(TEXT, "line-break"):
                items.append(("\n", False))
            else:
                walk(child)
            if child.tail:
                raw(child.tail)

    walk(p)
    return "".join(ch for ch, _ in items)


def read_ods(path):
    import xml.etree.ElementTree as ET
    with zipfile.ZipFile(path) as z:
        assert z.infolist()[0].filename == "mimetype", "mimetype is not the first part"
        assert z.infolist()[0].compress_type == zipfile.ZIP_STORED, "mimetype is compressed"
        assert z.read("mimetype") == b"application/vnd.oasis.opendocument.spreadsheet"
        root = ET.fromstring(z.read("content.xml"))
    cells = []
    for table in root.iter(q(TABLE, "table")):
        r = 0
        for row in table.iter(q(TABLE, "table-row")):
            rows = int(row.get(q(TABLE, "number-rows-repeated"), "1"))
            c = 0
            for cell in row:
                if cell.tag not in (q(TABLE, "table-cell"), q(TABLE, "covered-table-cell")):
                    continue
                count = int(cell.get(q(TABLE, "number-columns-repeated"), "1"))
                kind = cell.get(q(OFFICE, "value-type"))
                if kind is not None:
                    assert kind == "string", kind
                    text = "\n".join(paragraph_text(p) for p in cell.findall(q(TEXT, "p")))
                    for i in range(rows):
                        for j in range(count):
                            cells.append({"sheet": table.get(q(TABLE, "name")), "row": r + i + 1,
                                          "column": c + j + 1, "kind": "text", "value": text,
                                          "format": ""})
                c += count
            r += rows
    return cells


def read_csv(path):
    import csv
    with open(path, "rb") as f:
        data = f.read()
    assert data.startswith(b"\xef\xbb\xbf"), "no byte-order mark"
    body = data[3:]
    # Outside quoted fields every line ends in CR LF.
    cells = []
    text = body.decode("utf-8")
    for r, row in enumerate(csv.reader(io.StringIO(text, newline=""), strict=True)):
        for c, value in enumerate(row):
            if value != "":
                cells.append({"sheet": "", "row": r + 1, "column": c + 1, "kind": "text",
                              "value": value, "format": ""})
    quoted = False
    for i, ch in enumerate(text):
        if ch == '"':
            quoted = not quoted
        elif not quoted and ch == "\n":
            assert i > 0 and text[i - 1] == "\r", "a row ends in LF alone"
        elif not quoted and ch == "\r":
            assert text[i + 1:i + 2] == "\n", "a row ends in CR alone"
    return cells


path = sys.argv[1]
out = []
if path.lower().endswith(".ods"):
    out = read_ods(path)
elif path.lower().endswith(".csv"):
    out = read_csv(path)
elif zipfile.is_zipfile(path):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if getattr(cell, "row", None) is None:
                    continue  # padding openpyxl adds for rows and columns without cells
                kind = {"s": "text", "n": "number", "b": "boolean", "e": "error"}.get(cell.data_type, cell.data_type)
                value = cell.value
                if value is None:
                    kind = "blank"
                elif kind == "text":
                    value = decode(value)
                out.append({"sheet": sheet.title, "row": cell.row, "column": cell.column,
                            "kind": kind, "value": value, "format": cell.number_format})
else:
    import xlrd
    # Ragged rows: a row holds cells up to its last one only, so a sheet with
    # A1 and IV65536 is not padded out to 65,536 x 256 empty cells.
    book = xlrd.open_workbook(path, formatting_info=True, ragged_rows=True)
    kinds = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_BLANK: "blank",
             xlrd.XL_CELL_BOOLEAN: "boolean", xlrd.XL_CELL_ERROR: "error", xlrd.XL_CELL_DATE: "number",
             xlrd.XL_CELL_EMPTY: "empty"}
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                xf = book.xf_list[cell.xf_index]
                fmt = book.format_map[xf.format_key].format_str
                value = cell.value if cell.ctype != xlrd.XL_CELL_BLANK else None
                out.append({"sheet": sheet.name, "row": r + 1, "column": c + 1,
                            "kind": kinds[cell.ctype], "value": value, "format": fmt})
for item in out:
    # ASCII only: Qt's JSON parser drops a raw U+FEFF inside a string.
    print(json.dumps(item, ensure_ascii=True, default=str))
