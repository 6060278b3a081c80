#!/usr/bin/python3
"""Source workbooks for the merge benchmarks (written with openpyxl).

make_workbooks.py plain N OUT: sheet 数据, column A: the title 编号 and N − 1
    texts, so an insertion reads N rows.
make_workbooks.py key N OUT: sheet 表, column A: 编号 and N − 1 keys (a few
    repeated), the key column of the table; sheet 源: A 编号, B 值, then N − 1
    rows in shuffled order: 90% keys of 表 (some of them twice), 10% keys 表
    does not hold, B a value per row.
make_workbooks.py search N OUT: sheet 表, column A: 编号 and three keys; sheet
    宽稀疏: 2,001 texts in column A and one stray text in XFD2001; sheet 密: N
    rows of 10 texts and one stray text in XFD of the last row. None of them is
    a key, so both used ranges are 16,384 columns wide and a key search finds
    nothing after looking at every stored cell.
"""
import random
import sys

import openpyxl


def plain(n, out):
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("数据")
    ws.append(["编号"])
    for i in range(1, n):
        ws.append(["值%07d" % i])
    wb.save(out)


def key(n, out):
    rnd = random.Random(n)
    keys = ["K%07d" % i for i in range(1, n)]
    # A few grid keys repeated: the first of them takes the values.
    for i in rnd.sample(range(len(keys)), max(1, len(keys) // 200)):
        keys[i] = keys[rnd.randrange(len(keys))]
    wb = openpyxl.Workbook(write_only=True)
    table = wb.create_sheet("表")
    table.append(["编号"])
    for k in keys:
        table.append([k])
    source_keys = []
    for i in range(n - 1):
        roll = rnd.random()
        if roll < 0.10:
            source_keys.append("U%07d" % i)
        elif roll < 0.12:
            source_keys.append(rnd.choice(keys))  # a duplicate of some key
        else:
            source_keys.append(keys[i])
    rnd.shuffle(source_keys)
    source = wb.create_sheet("源")
    source.append(["编号", "值"])
    for i, k in enumerate(source_keys, start=2):
        source.append([k, "值%d" % i])
    wb.save(out)


def search(n, out):
    wb = openpyxl.Workbook(write_only=True)
    table = wb.create_sheet("表")
    for k in ("编号", "K1", "K2", "K3"):
        table.append([k])
    sparse = wb.create_sheet("宽稀疏")
    for r in range(1, 2001):
        sparse.append(["杂%d" % r])
    sparse.append(["杂2001"] + [None] * 16382 + ["杂"])
    dense = wb.create_sheet("密")
    for r in range(1, n):
        dense.append(["t%d_%d" % (r, c) for c in range(1, 11)])
    dense.append(["t%d_%d" % (n, c) for c in range(1, 11)] + [None] * 16373 + ["杂"])
    wb.save(out)


if __name__ == "__main__":
    kind, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    {"plain": plain, "key": key, "search": search}[kind](count, path)
