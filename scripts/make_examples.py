#!/usr/bin/python3
"""Writes the example workbooks that examples/*.txt merge: a class roster (.xls,
written with xlwt) and a score book (.xlsx, written with openpyxl).

    /usr/bin/python3 scripts/make_examples.py [FOLDER]   (default: examples/ beside this script)
"""

import os
import sys

import openpyxl
import xlwt

ROSTER = [
    ["学号", "姓名", "班级"],
    ["2024001", "陈晨", "一班"],
    ["2024002", "林悦", "一班"],
    ["2024003", "王磊", "二班"],
    ["2024004", "赵雪", "二班"],
    ["2024005", "孙浩", "三班"],
]

# Mid-term scores in roster order: a plain merge lines them up row by row.
MIDTERM = [
    ["学号", "语文", "数学"],
    ["2024001", 88, 92],
    ["2024002", 95, 79],
    ["2024003", 72, 85],
    ["2024004", 90, 98],
    ["2024005", 67, 74],
]

# Final scores in another order, with a student who is not on the roster:
# a key-aligned merge puts each score on its student's row.
FINAL = [
    ["学号", "语文", "数学"],
    ["2024004", 93, 97],
    ["2024002", 91, 82],
    ["2024009", 80, 80],
    ["2024001", 85, 95],
    ["2024005", 70, 78],
    ["2024003", 76, 88],
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    os.makedirs(folder, exist_ok=True)

    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("名单")
    for r, row in enumerate(ROSTER):
        for c, value in enumerate(row):
            sheet.write(r, c, value)
    book.save(os.path.join(folder, "roster.xls"))

    book = openpyxl.Workbook()
    book.remove(book.active)
    for name, rows in (("期中", MIDTERM), ("期末", FINAL)):
        sheet = book.create_sheet(name)
        for row in rows:
            sheet.append(row)
    book.save(os.path.join(folder, "scores.xlsx"))


if __name__ == "__main__":
    main()
