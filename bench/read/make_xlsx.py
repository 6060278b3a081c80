#!/usr/bin/python3
"""Writes the read benchmark's .xlsx: ROWS rows x COLUMNS (default 10) columns
of mixed numbers and short texts, the sheet XML streamed straight into the zip,
as a spreadsheet application lays it out (r on rows and cells, shared
strings, each part's content type declared so that office suites load it).
Columns beyond the tenth repeat the first ten's kinds."""
import sys
import zipfile

path = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
columns = int(sys.argv[3]) if len(sys.argv) > 3 else 10
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
WORDS = ["华东", "华南", "西北", "东北", "north", "south", "east", "west", "alpha", "β"]
STRINGS = [f"{w}{i}" for i in range(1000) for w in WORDS]  # 10,000 short texts

with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    z.writestr("[Content_Types].xml",
               '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
               'package/2006/content-types"><Default Extension="rels" ContentType="application/'
               'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
               'ContentType="application/xml"/>'
               + "".join(f'<Override PartName="/xl/{part}" ContentType="application/'
                         f'vnd.openxmlformats-officedocument.spreadsheetml.{kind}+xml"/>'
                         for part, kind in (("workbook.xml", "sheet.main"),
                                            ("worksheets/sheet1.xml", "worksheet"),
                                            ("sharedStrings.xml", "sharedStrings"),
                                            ("styles.xml", "styles")))
               + '</Types>')
    z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" '
               f'Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
               '<sheet name="数据" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{PKG}">'
               f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
               f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
               f'<Relationship Id="rId3" Type="{REL}/styles" Target="styles.xml"/></Relationships>')
    z.writestr("xl/styles.xml", f'<styleSheet xmlns="{MAIN}"><numFmts count="1"><numFmt '
               'numFmtId="164" formatCode="yyyy/m/d"/></numFmts><cellXfs count="3"><xf numFmtId="0"/>'
               '<xf numFmtId="164"/><xf numFmtId="2"/></cellXfs></styleSheet>')
    z.writestr("xl/sharedStrings.xml", f'<sst xmlns="{MAIN}" count="{len(STRINGS)}" '
               f'uniqueCount="{len(STRINGS)}">' + "".join(f"<si><t>{s}</t></si>" for s in STRINGS)
               + "</sst>")
    def letters(c):
        out = ""
        while c:
            c, rest = divmod(c - 1, 26)
            out = chr(65 + rest) + out
        return out

    names = [letters(c) for c in range(1, columns + 1)]
    n = len(STRINGS)
    kinds = [
        lambda r, k: f"><v>{r}</v>",
        lambda r, k: f"><v>{(k % 100000) / 100}</v>",
        lambda r, k: f' s="2"><v>{k % 9973 * 1.5}</v>',
        lambda r, k: f' s="1"><v>{40000 + r % 5000}</v>',
        lambda r, k: f"><v>{-(k % 1000003)}</v>",
        lambda r, k: f' t="s"><v>{k % n}</v>',
        lambda r, k: f' t="s"><v>{(k + 1) % n}</v>',
        lambda r, k: f' t="s"><v>{(k + 2) % n}</v>',
        lambda r, k: f' t="s"><v>{r % n}</v>',
        lambda r, k: f' t="s"><v>{(r * 3) % n}</v>',
    ]
    with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
        f.write(f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="{MAIN}" '
                f'xmlns:r="{REL}"><dimension ref="A1:{names[-1]}{rows}"/><sheetData>'.encode())
        batch = []
        for r in range(1, rows + 1):
            k = r * 7919
            cells = "".join(f'<c r="{names[c]}{r}"' + kinds[c % 10](r, k + c // 10) + "</c>"
                            for c in range(columns))
            batch.append(f'<row r="{r}" spans="1:{columns}">{cells}</row>')
            if len(batch) == 20000:
                f.write("".join(batch).encode())
                batch.clear()
        f.write(("".join(batch) + "</sheetData></worksheet>").encode())
