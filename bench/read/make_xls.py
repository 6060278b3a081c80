#!/usr/bin/python3
"""Writes the read benchmark's .xls with xlwt: 65,536 rows x 26 columns of
mixed numbers and short texts."""
import sys

import xlwt

path = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 65536
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("数据")
words = ["华东", "华南", "西北", "north", "south", "alpha"]
for r in range(rows):
    row = sheet.row(r)
    for c in range(26):
        if c % 2:
            row.set_cell_text(c, f"{words[(r + c) % len(words)]}{r % 1000}")
        else:
            row.set_cell_number(c, (r * 7919 + c) % 100000 / 100)
    if r % 1000 == 0:
        sheet.flush_row_data()
book.save(path)
