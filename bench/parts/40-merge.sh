#!/usr/bin/env bash
# Merge commands through the real window on the offscreen platform:
# - a plain insertion of a 1,000,000-row column (after the workbook is open);
# - undo and redo of a second such insertion, with the memory they keep;
# - a key-aligned insertion of 1,000,000 source rows onto a 1,000,000-row table
#   (keys shuffled, 10% unmatched, some duplicates), through the index;
# - the same at 10,000 x 10,000 rows, also one comparison at a time with the
#   message pump per comparison, and a check that both tables are identical;
# - realign under every reading against the exact key-aligned insertion, 1,000,000 rows;
# - the alignment report's cost: the 1,000,000-row insertion with and without it in turns;
# - key searches finding nothing over used ranges 16,384 columns wide: 2,001 rows
#   with one stray value far right, and 1,000,001 stored cells;
# - saving 65,536 x 26 as .xls and 1,000,000 x 10 as .xlsx through the save
#   command, against libxlsxwriter alone writing the same cells in
#   constant-memory mode (bench/write's program), three runs of each in turns.
# The source workbooks are written once with openpyxl and kept.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
program="$build/bench/merge/bench_merge"
writer="$build/bench/write/bench_write"
data="$build/bench-data/merge"
mkdir -p "$data"
export QT_QPA_PLATFORM=offscreen

make() { # KIND ROWS FILE
    [ -s "$data/$3" ] || /usr/bin/python3 "$here/merge/make_workbooks.py" "$1" "$2" "$data/$3"
}
make plain 1000000 plain-1000000.xlsx
make key 1000000 key-1000000.xlsx
make key 10000 key-10000.xlsx
make search 100000 search-wide-100000.xlsx

echo "== plain insertion of a 1,000,000-row column (target under 1 s)"
"$program" plain "$data/plain-1000000.xlsx"
echo "== undo and redo of a 1,000,000-row column insertion (memory kept: the inserted column only)"
"$program" undo "$data/plain-1000000.xlsx"
echo "== the journal of a plain insertion of a 1,000,000-row column, with and without in turns"
echo "   (the record is in the file when the command ends; its fdatasync runs beside the window"
echo "   and is waited for before the next record; targets: adds at most 20%, record at most"
echo "   1.5x the column's text)"
rm -rf "$data/journal"
"$program" journal "$data/plain-1000000.xlsx" "$data/journal"
rm -rf "$data/journal"
echo "== key-aligned insertion, 1,000,000 source rows onto 1,000,000 rows (target under 2 s),"
echo "   with the alignment report and without it in turns, after the open (target: the report costs at most 10%)"
"$program" key "$data/key-1000000.xlsx"
echo "== realign under every reading after the key-aligned insertion, 1,000,000 source rows onto"
echo "   1,000,000 rows, against the exact insertion, in turns (target: at most 1.5 times the exact)"
"$program" realign "$data/key-1000000.xlsx"
echo "== key-aligned insertion, 10,000 x 10,000 rows: indexed, then one comparison at a time"
"$program" key "$data/key-10000.xlsx" reference

echo "== key search finding nothing, used ranges 16,384 columns wide: 2,001 rows x 1 text,"
echo "   then 100,000 rows x 10 texts (target under 1 s per million stored cells)"
"$program" search "$data/search-wide-100000.xlsx"

out="$data/out"
mkdir -p "$out"
# Single saves vary by 15% (the final fsync, the page cache): both sides run
# three times in turns and the fastest of each is compared.
compare() { # ROWS COLUMNS EXTENSION
    local turn
    rm -f "$out/engine.txt" "$out/alone.txt"
    for turn in 1 2 3; do
        echo "== turn $turn: save command: $1 x $2 -> .$3"
        "$program" save "$1" "$2" "$out/save-$1x$2.$3" | tee -a "$out/engine.txt"
        echo "== turn $turn: libxlsxwriter alone: $1 x $2 -> .xlsx"
        "$writer" lxw "$1" "$2" "$out/lxw-$1x$2.xlsx" | tee -a "$out/alone.txt"
        rm -f "$out/save-$1x$2.$3" "$out/lxw-$1x$2.xlsx"
    done
    fastest() { sed -n "s/^$1=//p" "$2" | sort -g | head -n 1; }
    awk -v e="$(fastest save_seconds "$out/engine.txt")" -v l="$(fastest save_seconds "$out/alone.txt")" \
        -v ec="$(fastest save_cpu_seconds "$out/engine.txt")" \
        -v lc="$(fastest save_cpu_seconds "$out/alone.txt")" -v x="$3" 'BEGIN {
        printf "fastest of three: save command %.2f s, libxlsxwriter alone %.2f s, ratio %.2f (.%s against .xlsx)\n", e, l, e / l, x
        printf "least CPU time of three: save command %.2f s, libxlsxwriter alone %.2f s, ratio %.2f\n", ec, lc, ec / lc }'
}
compare 65536 26 xls
compare 1000000 10 xlsx
rm -rf "$out"
