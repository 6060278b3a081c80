#!/usr/bin/python3
"""Prints a saved .xls workbook as JSON, read with xlrd (a reader independent of
Vostrel's engine): per sheet its name and, per cell of the used block, the cell
type, its number format and its value."""

import json
import sys

import xlrd


def main():
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
    sheets = []
    for sheet in book.sheets():
        rows = []
        for r in range(sheet.nrows):
            row = []
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                xf = book.xf_list[cell.xf_index]
                row.append({
                    "type": xlrd.sheet.ctype_text.get(cell.ctype, "?"),
                    "format": book.format_map[xf.format_key].format_str,
                    "value": cell.value if isinstance(cell.value, str) else repr(cell.value),
                })
            rows.append(row)
        sheets.append({"name": sheet.name, "rows": rows})
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
