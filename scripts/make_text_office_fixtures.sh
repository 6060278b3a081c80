#!/bin/sh
# Makes the files of tests/engine/text/libreoffice/: one workbook exported by a
# real spreadsheet program (LibreOffice Calc) as a web page and as CSV, and
# expected.tsv, what a reader must find in each
# (the ExpectedTexts format of tests/support). The source workbook is written
# by openpyxl; its texts are what Calc writes out unchanged, its numbers and its
# date as Calc shows them. (Calc 7.4's "MS Excel 2003 XML" export stops in its
# XSLT on the sheet's 16,384 default columns, so that format's fixtures are
# written by scripts/fixtures/text_fixtures.py instead.)
#
# Needs LibreOffice (Debian: apt-get install libreoffice-calc-nogui). Neither the
# build nor the tests run it: its output is committed, so run it by hand only to
# change the files.
#
# Usage: scripts/make_text_office_fixtures.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/engine/text/libreoffice"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v soffice >/dev/null || { echo "soffice is not installed" >&2; exit 1; }

/usr/bin/python3 - "$work" "$out" <<'PY'
import datetime
import os
import sys

import openpyxl

work, out = sys.argv[1], sys.argv[2]
texts = [
    ["编号", "名称", "备注", "金额"],
    ["007", "a,b", 'say "hi"', "0.10"],
    ["6225880212345678901", "第一行\n第二行", "1-2", "1,200.50"],
    ["000001", "", "<标签>&amp;", "-0"],
]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "导出"
for r, row in enumerate(texts, start=1):
    for c, v in enumerate(row, start=1):
        if v:
            ws.cell(r, c).value = v
            ws.cell(r, c).number_format = "@"
ws["A6"] = "合并"
ws.merge_cells("A6:B7")
ws["C6"] = 12.5
ws["D6"] = 1234567.891
ws["C7"] = datetime.date(2026, 12, 12)
ws["C7"].number_format = "yyyy-mm-dd"
wb.save(os.path.join(work, "导出.xlsx"))

def escape(t):
    return t.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")

cells = {(r + 1, c + 1): v for r, row in enumerate(texts) for c, v in enumerate(row) if v}
cells[(6, 1)] = "合并"
lines = []
def expect(file, sheet, cells, numbers):
    full = dict(cells)
    full.update(numbers)
    lines.append("F\t%s\texact" % escape(file))
    lines.append("S\t%s\tworksheet" % escape(sheet))
    rows = [r for r, _ in full]
    cols = [c for _, c in full]
    lines.append("U\t%d\t%d\t%d\t%d" % (min(rows), min(cols), max(rows), max(cols)))
    for (r, c), t in sorted(full.items()):
        lines.append("C\t%d\t%d\t%s" % (r, c, escape(t)))
# CSV and web page: every cell as Calc shows it, kept as text.
shown = {(6, 3): "12.5", (6, 4): "1234567.891", (7, 3): "2026-12-12"}
expect("导出.csv", "导出", cells, shown)
expect("导出.html", "导出", cells, shown)
with open(os.path.join(out, "expected.tsv"), "w", encoding="utf-8") as f:
    f.write("\n".join(lines) + "\n")
PY

profile="-env:UserInstallation=file://$work/profile"
cd "$work"
soffice --headless "$profile" --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' 导出.xlsx >/dev/null
soffice --headless "$profile" --convert-to 'html:HTML (StarCalc)' 导出.xlsx >/dev/null
cp 导出.csv 导出.html "$out/"
