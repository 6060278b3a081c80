#!/bin/sh
# Makes the workbooks of tests/office/libreoffice/: files saved by a real
# spreadsheet program (LibreOffice Calc, which computes and caches every
# formula result), and expected.tsv, the texts an independent reader finds in
# them (python3-xlrd for .xls, python3-openpyxl with cached values for .xlsx;
# an OpenDocument file is expected to read as the .xlsx Calc saved from the
# same source does),
# converted to text by the rules scripts/fixtures/xls_fixtures.py implements.
#
# Needs LibreOffice (Debian: apt-get install libreoffice-calc-nogui). Neither the
# build nor the tests run it: its output is committed, so run it by hand only to
# change the files.
#
# Usage: scripts/make_office_fixtures.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/office/libreoffice"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v libreoffice >/dev/null || { echo "libreoffice is not installed" >&2; exit 1; }

# Sources: a workbook written by openpyxl (formulas without results, which Calc
# computes on loading) and a UTF-8 CSV whose values Calc types itself.
/usr/bin/python3 - "$work" <<'EOF'
import datetime
import sys

import openpyxl

work = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "数值"
rows = [
    ("整数", 5, None),
    ("负数", -17, None),
    ("十五位", 123456789012345, None),
    ("十六位", 1234567890123456, None),
    ("公式 0.1+0.2", "=0.1+0.2", None),
    ("极小", 5.6789e-12, None),
    ("小数", 0.000056789, None),
    ("1E+15", 1e15, None),
    ("负零", "=-0", None),
    ("两位小数格式", 3.5, "0.00"),
    ("科学记数格式", 12345.678, "0.00E+00"),
    ("百分比", 0.125, "0.00%"),
    ("货币", 1234.5, '"¥"#,##0.00'),
    ("货币舍入", 1.23456, "[$¥-804]#,##0.00"),
    ("负货币", -7.25, '"$"#,##0.00_);("$"#,##0.00)'),
    ("日期", datetime.date(2026, 12, 12), "yyyy/m/d"),
    ("中文日期", datetime.date(2026, 1, 5), 'yyyy"年"m"月"d"日"'),
    ("时间", datetime.time(13, 5, 0), "hh:mm:ss"),
    ("日期时间", datetime.datetime(2026, 1, 5, 9, 5, 3), "yyyy-mm-dd hh:mm:ss"),
    ("时长", 0.75, "[h]:mm"),
    ("日期公式", "=DATE(2024,2,29)+TIME(23,59,58)", "yyyy/m/d h:mm:ss"),
    ("真", True, None),
    ("假", False, None),
    ("布尔公式", "=ISNUMBER(B3)", None),
    ("除零", "=1/0", None),
    ("无值", "=NA()", None),
    ("数值错误", "=EXP(1000)", None),
    ("值错误", '="a"+1', None),
    ("名称错误", "=NOSUCHFUNCTION(1)", None),
    ("引用错误", "=INDIRECT(\"'不存在'!A1\")", None),
    ("空值错误", "=#NULL!", None),  # Calc gives #REF! for an empty intersection
    ("字符串公式", '="合计"&"："&TEXT(3,"0")', None),
    ("空字符串公式", '=""', None),
    ("文本数字", "007", "@"),
    ("文本 1E5", "1E5", "@"),
    ("文本公式样", "=1+1", "@"),
    ("文本 TRUE", "TRUE", "@"),
    ("表情", "😀 表情 ✓", None),
    ("换行", "第一行\n第二行", None),
    ("制表符", "a\tb", None),
]
for r, (name, value, number_format) in enumerate(rows, start=1):
    ws.cell(row=r, column=1, value=name)
    cell = ws.cell(row=r, column=2, value=value)
    if number_format == "@" and isinstance(value, str):
        cell.data_type = "s"  # a text, even where it looks like a formula
    if number_format:
        cell.number_format = number_format
# Long texts, so the .xls shared-string table goes on in CONTINUE records: an
# 8-bit one and a UTF-16 one, each longer than one record.
ws["C1"] = "".join(chr(ord("A") + i % 26) for i in range(9000))
ws["C2"] = "长文本" * 1500
ws["AB1"] = "第二十八列"

offset = wb.create_sheet("偏移")
offset["C3"] = "起点"
offset["D4"] = 3.25
offset["E7"] = "=D4*2"

wb.create_sheet("空表")

refs = wb.create_sheet("引用 表")
refs["A1"] = "='数值'!B1+1"
refs["A2"] = "='偏移'!C3&\"-\"&'偏移'!E7"
refs["A3"] = "=SUM('数值'!B1:B3)"
wb.save(f"{work}/values.xlsx")

# What OpenDocument files hold in their own ways: merged cells (covered cells),
# runs of equal cells and rows (which Calc writes repeated), hidden rows and
# columns, white space and lines inside texts (a tab is left to the values
# sheet: Calc's own .xlsx export drops a tab between Chinese characters, so
# the expectation could not show it), a cell far away after many empty
# rows, several sheets and an empty one.
layout = openpyxl.Workbook()
ws = layout.active
ws.title = "版式"
ws["A1"] = "合并标题"
ws.merge_cells("A1:C2")
ws["D1"] = "右侧"
for c in range(1, 7):
    ws.cell(row=3, column=c, value="重复")
for r in range(5, 10):
    ws.cell(row=r, column=1, value="同一行")
    ws.cell(row=r, column=2, value=42)
ws["A11"] = "隐藏行"
ws.row_dimensions[11].hidden = True
ws["E12"] = "隐藏列"
ws.column_dimensions["E"].hidden = True
ws["A13"] = "a   b"
ws["A14"] = "  前导空格"
ws["A15"] = "尾随空格 "
ws["A16"] = "第一行\n第二行\n\n第四行"
ws["A17"] = "逗号,引号\"与<&>"
ws["A18"] = 0.5
ws["A18"].number_format = "0%"
ws["A19"] = "007"
ws["A19"].number_format = "@"
ws["AB1000"] = "远处"
layout.create_sheet("空表")
third = layout.create_sheet("第三 表")
third["B2"] = "=版式!B5*2"
third["C3"] = datetime.datetime(2024, 2, 29, 23, 59, 58)
third["C3"].number_format = "yyyy-mm-dd hh:mm:ss"
layout.save(f"{work}/layout.xlsx")

with open(f"{work}/typed.csv", "w", encoding="utf-8") as f:
    f.write("编号,姓名,金额,日期,时间,布尔,小数\n")
    f.write("007,张三,\"1,234.50\",2026-01-05,09:05:03,TRUE,0.1\n")
    f.write("0123456789012345678,李四,-0.5,2024/2/29,23:59,FALSE,1E-10\n")
    f.write("\"长度 42\",\"王五 \"\"引号\"\"\",,1999-12-31 12:30:00,,,3.14159265358979\n")
EOF

lo() {
    libreoffice -env:UserInstallation="file://$work/profile" --headless --convert-to "$@" \
        --outdir "$work/out" >/dev/null 2>&1
}
lo xls "$work/values.xlsx"
lo xlsx "$work/values.xlsx"
# CSV options: comma separated, double quotes, UTF-8 (76), start at line 1.
lo xls --infilter="CSV:44,34,76,1" "$work/typed.csv"
lo xlsx --infilter="CSV:44,34,76,1" "$work/typed.csv"
lo ods "$work/values.xlsx"
lo fods "$work/values.xlsx"
lo ods --infilter="CSV:44,34,76,1" "$work/typed.csv"
lo ods "$work/layout.xlsx"
lo xlsx "$work/layout.xlsx"

mkdir -p "$out"
cp "$work/out/values.xls" "$out/calc-values.xls"
cp "$work/out/values.xlsx" "$out/calc-values.xlsx"
cp "$work/out/typed.xls" "$out/calc-csv-import.xls"
cp "$work/out/typed.xlsx" "$out/calc-csv-import.xlsx"
cp "$work/out/values.ods" "$out/calc-values.ods"
cp "$work/out/values.fods" "$out/calc-values.fods"
cp "$work/out/typed.ods" "$out/calc-csv-import.ods"
cp "$work/out/layout.ods" "$out/calc-layout.ods"
cp "$work/out/layout.xlsx" "$out/calc-layout.xlsx"

/usr/bin/python3 - "$root" "$out" <<'EOF'
import os
import sys

root, out = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "scripts", "fixtures"))
sys.argv = [sys.argv[0], out]  # xls_fixtures reads its output folder on import
import openpyxl  # noqa: E402
from openpyxl.utils.datetime import to_excel  # noqa: E402
import xls_fixtures as x  # noqa: E402


def openpyxl_expectation(path, lines):
    """Reads `path` with openpyxl (cached formula results) into expectation lines."""
    book = openpyxl.load_workbook(path, data_only=True)
    date1904 = book.epoch != openpyxl.utils.datetime.CALENDAR_WINDOWS_1900
    lines.append("F\t%s\texact" % x.escape(os.path.basename(path)))
    for sheet in book.worksheets:
        lines.append("S\t%s\tworksheet" % x.escape(sheet.title))
        for row in sheet.iter_rows():
            for cell in row:
                v = cell.value
                if v is None:
                    continue
                if cell.is_date:
                    text = x.date_text(to_excel(v, book.epoch), date1904)
                elif isinstance(v, bool):
                    text = "TRUE" if v else "FALSE"
                elif isinstance(v, (int, float)):
                    currency = x.shows_currency(cell.number_format)
                    text = x.currency_text(v) if currency else x.number_text(v)
                else:
                    text = str(v)  # texts and error values alike
                if text != "":
                    lines.append("C\t%d\t%d\t%s" % (cell.row, cell.column, x.escape(text)))


def with_used_ranges(lines):
    """Adds each sheet's used range: the bounding box of its non-empty cells, A1
    for an empty sheet."""
    result, cells = [], []

    def close():
        if cells:
            rows = [r for r, _ in cells]
            columns = [c for _, c in cells]
            result.append("U\t%d\t%d\t%d\t%d" % (min(rows), min(columns), max(rows),
                                                 max(columns)))
        elif result and result[-1].startswith("S\t"):
            result.append("U\t1\t1\t1\t1")
        cells.clear()

    for line in lines:
        kind = line.split("\t")[0]
        if kind in ("F", "S"):
            close()
        if kind == "C":
            _, r, c, _ = line.split("\t", 3)
            cells.append((int(r), int(c)))
        result.append(line)
    close()
    return result


lines = []
for name in sorted(os.listdir(out)):
    path = os.path.join(out, name)
    if name.endswith(".xls"):
        x.xlrd_expectation(path, lines)
    elif name.endswith(".xlsx"):
        openpyxl_expectation(path, lines)
    elif name.endswith(".ods") or name.endswith(".fods"):
        # Calc's .xlsx of the same source: reading it through Calc's own
        # conversion of the .ods would lose what that export drops (tabs).
        start = len(lines)
        openpyxl_expectation(os.path.join(out, os.path.splitext(name)[0] + ".xlsx"), lines)
        lines[start] = "F\t%s\texact" % x.escape(name)
with open(os.path.join(out, "expected.tsv"), "w", encoding="utf-8") as f:
    f.write("\n".join(with_used_ranges(lines)) + "\n")
EOF
ls -l "$out"
