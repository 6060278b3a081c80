#!/usr/bin/python3
"""Prints every cell of a workbook as JSON lines, read by Debian's xlrd (.xls)
or openpyxl (.xlsx): sheet, row and column (1-based), kind, value, number format.

Usage: read_back.py FILE
"""
import json
import re
import sys
import zipfile

# openpyxl leaves "_xHHHH_" in inline strings as written; Excel decodes it, and
# so does this script, so a value reads as a spreadsheet application shows it.
ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decode(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)

path = sys.argv[1]
out = []
if zipfile.is_zipfile(path):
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
