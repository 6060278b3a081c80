#!/usr/bin/env bash
# Writing workbooks: 65,536 × 26 text cells saved as .xls and 1,000,000 × 10 as
# .xlsx, written through the automation layer as the save command writes them
# (blocks of whole rows: range, "@", the block's texts in one call) and saved
# with SaveAs; libxlsxwriter alone writing the same cells in constant-memory
# mode is the yardstick for the .xlsx save. The command's time is the filling
# and the save together, the check of the written package included.
set -euo pipefail
build="$1"
program="$build/bench/write/bench_write"
out="$build/bench-data/write"
mkdir -p "$out"
value() { echo "$1" | sed -n "s/^$2=//p"; }

best() { sort -g | head -n 1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The .xls save: three runs, the fastest and the median of each figure. Its
# wall-clock time includes the fsync that commits the file, which depends on
# the disk and whatever else writes to it; the CPU time does not.
xls_command="" xls_command_cpu="" xls_save="" xls_save_cpu="" xls_peak="" xls_per_cell=""
for turn in 1 2 3; do
    echo "== turn $turn: engine, 65536 x 26 text cells -> .xls"
    xls=$("$program" engine 65536 26 "$out/write-65536x26.xls")
    echo "$xls"
    xls_command+="$(value "$xls" command_seconds)"$'\n'
    xls_command_cpu+="$(value "$xls" command_cpu_seconds)"$'\n'
    xls_save+="$(value "$xls" save_seconds)"$'\n'
    xls_save_cpu+="$(value "$xls" save_cpu_seconds)"$'\n'
    xls_peak+="$(value "$xls" peak_rss_mb)"$'\n'
    xls_per_cell+="$(value "$xls" bytes_per_cell_beyond_texts_at_peak)"$'\n'
    rm -f "$out"/write-65536x26.xls
done
figures() { printf '%s' "$1" | best | tr '\n' ' '; printf '(median %s)' "$(printf '%s' "$1" | median)"; }
echo "xls save through the command (fill + save), fastest of three: $(figures "$xls_command") s wall, target under 1 s"
echo "  the same in CPU time: $(figures "$xls_command_cpu") s"
echo "  the save alone: $(figures "$xls_save") s wall, $(figures "$xls_save_cpu") s CPU"
echo "  peak: $(figures "$xls_peak") MB, $(figures "$xls_per_cell") bytes a cell beyond the texts"
# Single runs of either side vary by 15% on a shared machine: three turns each,
# taken in alternation, and the best of each compared.
engine_s="" engine_cpu="" alone_s="" alone_cpu=""
for turn in 1 2 3; do
    echo "== turn $turn: engine, 1000000 x 10 text cells -> .xlsx"
    engine=$("$program" engine 1000000 10 "$out/write-1000000x10.xlsx")
    echo "$engine"
    engine_s+="$(value "$engine" command_seconds)"$'\n'
    engine_cpu+="$(value "$engine" command_cpu_seconds)"$'\n'
    echo "== turn $turn: libxlsxwriter alone, 1000000 x 10 text cells -> .xlsx"
    alone=$("$program" lxw 1000000 10 "$out/lxw-1000000x10.xlsx")
    echo "$alone"
    alone_s+="$(value "$alone" save_seconds)"$'\n'
    alone_cpu+="$(value "$alone" save_cpu_seconds)"$'\n'
    rm -f "$out"/write-1000000x10.xlsx "$out"/lxw-1000000x10.xlsx
done
awk -v e="$(printf '%s' "$engine_s" | best)" -v l="$(printf '%s' "$alone_s" | best)" \
    -v ec="$(printf '%s' "$engine_cpu" | best)" -v lc="$(printf '%s' "$alone_cpu" | best)" \
    'BEGIN {
        printf "xlsx save through the command, best of three: %.2f s, libxlsxwriter alone: %.2f s, ratio %.2f (target at most 1.2)\n", e, l, e / l
        printf "the same in CPU time: %.2f s against %.2f s, ratio %.2f\n", ec, lc, ec / lc
    }'
rm -f "$out"/write-* "$out"/lxw-*
