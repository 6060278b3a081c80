#!/usr/bin/python3
"""Writes an .xlsx of SHEETS worksheets, each with one text cell at a row of
its own ("第N张" in A(N mod 50 + 1)), as a minimal package written directly.

usage: make_sheets.py OUT.xlsx SHEETS
"""
import sys
import zipfile

out, count = sys.argv[1], int(sys.argv[2])
ns = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
rel_ns = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
pkg = 'http://schemas.openxmlformats.org/package/2006/relationships'
sheet_type = 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    types = [
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" '
        'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>']
    types += ['<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="%s"/>'
              % (i, sheet_type) for i in range(1, count + 1)]
    types.append('</Types>')
    z.writestr('[Content_Types].xml', ''.join(types))
    z.writestr('_rels/.rels',
               '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">'
               '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
               '</Relationships>' % (pkg, rel_ns))
    z.writestr('xl/workbook.xml',
               '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
               % (ns, rel_ns)
               + ''.join('<sheet name="表%d" sheetId="%d" r:id="rId%d"/>' % (i, i, i)
                         for i in range(1, count + 1))
               + '</sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels',
               '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">' % pkg
               + ''.join('<Relationship Id="rId%d" Type="%s/worksheet" '
                         'Target="worksheets/sheet%d.xml"/>' % (i, rel_ns, i)
                         for i in range(1, count + 1))
               + '</Relationships>')
    for i in range(1, count + 1):
        row = i % 50 + 1
        z.writestr('xl/worksheets/sheet%d.xml' % i,
                   '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>'
                   '<row r="%d"><c r="A%d" t="inlineStr"><is><t>第%d张</t></is></c></row>'
                   '</sheetData></worksheet>' % (ns, row, row, i))
