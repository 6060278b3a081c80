#!/usr/bin/python3
"""make_text.py KIND ROWS PATH: benchmark input files, written once and kept.

KIND tsv: ROWS x 10 tab-separated in GB18030, as share-price and bank sites
export them (a heading row, then codes with leading zeros, Chinese names and
notes, decimals, dates as text, 19-digit account numbers).
KIND html: a web page with one table of ROWS x 10 cells, UTF-8.
"""
import random
import sys

NAMES = ["平安银行", "贵州茅台", "海康威视", "招商银行", "中国石化", "万科Ａ", "格力电器", "比亚迪"]
NOTES = ["买入", "卖出", "分红再投资", "融资买入,信用", "转托管", "", "撤单", "新股申购"]
HEADING = ["证券代码", "证券名称", "成交日期", "成交价格", "成交数量", "成交金额", "账户",
           "备注", "合同编号", "币种"]


def row(i, rng):
    return [
        "%06d" % rng.randrange(1000000),
        rng.choice(NAMES),
        "2026-%02d-%02d" % (rng.randrange(1, 13), rng.randrange(1, 29)),
        "%.2f" % (rng.random() * 2000),
        str(rng.randrange(1, 100) * 100),
        "%.3f" % (rng.random() * 100000),
        "622588%013d" % i,
        rng.choice(NOTES),
        "%08d" % i,
        "人民币",
    ]


def main():
    kind, rows, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = random.Random(13)
    if kind == "tsv":
        with open(path, "w", encoding="gb18030", newline="") as f:
            f.write("\t".join(HEADING) + "\r\n")
            for i in range(1, rows):
                f.write("\t".join(row(i, rng)) + "\r\n")
    else:
        with open(path, "w", encoding="utf-8") as f:
            f.write("<html><head><meta charset=\"utf-8\"><title>导出</title></head><body>\n"
                    "<table border=1>\n<tr><th>" + "</th><th>".join(HEADING) + "</th></tr>\n")
            for i in range(1, rows):
                f.write("<tr><td>" + "</td><td>".join(row(i, rng)) + "</td></tr>\n")
            f.write("</table></body></html>\n")


if __name__ == "__main__":
    main()
