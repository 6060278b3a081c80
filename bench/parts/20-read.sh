#!/usr/bin/env bash
# Reading workbooks: an .xlsx of 1,000,000 rows × 10 columns and an .xls of
# 65,536 rows × 26 columns (both generated once and kept in the build folder),
# opened and read cell by cell through the automation layer; open + insert one
# column through the window set beside LibreOffice converting the same .xlsx to
# CSV and beside inflating and scanning its sheet with no model behind (the
# floor); how open + insert grows with rows (100,000 vs 1,000,000, and 500,000
# vs 1,000,000, where the fixed costs of an open weigh less) and columns (10 vs
# 100), in CPU seconds and in instructions executed, and how the engine's open
# alone grows; the bytes a cell of the opened workbooks and their peak memory.
# The comparisons are made in CPU seconds (user + system, all threads and
# children): on a machine shared with other work wall-clock mostly measures the
# others, so it is printed beside.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")/../read" && pwd)"
data="$build/bench-data"
mkdir -p "$data"
xlsx="$data/read-1000000x10.xlsx"
small="$data/read-100000x10.xlsx"
half="$data/read-500000x10.xlsx"
wide="$data/read-100000x100.xlsx"
xls="$data/read-65536x26.xls"
make_xlsx() { # FILE ROWS COLUMNS
    if [ ! -f "$1" ]; then
        echo "generating $1 ..."
        /usr/bin/python3 "$here/make_xlsx.py" "$1.tmp" "$2" "$3" && mv "$1.tmp" "$1"
    fi
}
make_xlsx "$xlsx" 1000000 10
make_xlsx "$small" 100000 10
make_xlsx "$half" 500000 10
make_xlsx "$wide" 100000 100
if [ ! -f "$xls" ]; then
    echo "generating $xls with xlwt (slow, done once) ..."
    /usr/bin/python3 "$here/make_xls.py" "$xls.tmp" 65536 && mv "$xls.tmp" "$xls"
fi

# The number after "KEY=" in the program output $1.
field() { echo "$1" | sed -E -n "s/(^|.* )$2=([0-9.]+).*/\2/p" | head -n 1; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

# Inflating the sheet part alone.
TIMEFORMAT='%R %U %S'
read -r inflate inflate_user inflate_sys < <({ time unzip -p "$xlsx" xl/worksheets/sheet1.xml >/dev/null; } 2>&1)
inflate_cpu=$(calc '%.2f' "$inflate_user + $inflate_sys")
sheet_mb=$(unzip -l "$xlsx" xl/worksheets/sheet1.xml | awk 'NR==4 {printf "%.0f", $1/1048576}')
printf 'xlsx sheet part: %s MB of XML, inflated by unzip -p in %.2f s (CPU %.2f s)\n' \
    "$sheet_mb" "$inflate" "$inflate_cpu"

scan_out=$("$build/bench/read/bench_read" --scan "$xlsx")
echo "$scan_out" | grep -v '^scan_seconds='
scan_cpu=$(field "$scan_out" scan_cpu)

out=$("$build/bench/read/bench_read" "$xlsx")
echo "$out" | grep -v '^open_seconds='

# Open + insert column A through the window, as a user does. A single run of
# the 100,000-row file moves by 20% on a shared machine, enough to swing the
# growth ratios: each size is run several times (five for the short files,
# three for the long ones) and its fastest run kept, in CPU seconds and,
# separately, in wall-clock seconds. The sizes take turns, so a busy spell of
# the machine does not fall on one size alone.
window_runs() { # FILE: prints "CPU WALL PEAK_MB INSERT_CPU" of one open + insert
    local out
    out=$("$build/bench/merge/bench_merge" plain "$1")
    printf '%s %s %s %s\n' "$(field "$out" open_insert_cpu)" \
        "$(calc '%.3f' "$(field "$out" open_seconds) + $(field "$out" insert_seconds)")" \
        "$(field "$out" peak_rss_mb)" "$(field "$out" insert_cpu)"
}
runs=$(mktemp -d)
for turn in 1 2 3 4 5; do
    window_runs "$small" >>"$runs/small"
    if [ "$turn" -le 3 ]; then
        window_runs "$xlsx" >>"$runs/large"
        window_runs "$half" >>"$runs/half"
        window_runs "$wide" >>"$runs/wide"
    fi
done
fastest() { # FILE COLUMN: the smallest figure of that column
    sort -g -k "$2" "$1" | head -n 1 | awk -v c="$2" '{print $c}'
}
both_cpu=$(fastest "$runs/large" 1)
both_wall=$(fastest "$runs/large" 2)
both_peak=$(fastest "$runs/large" 3)
insert_cpu=$(fastest "$runs/large" 4)
small_cpu=$(fastest "$runs/small" 1)
small_insert_cpu=$(fastest "$runs/small" 4)
half_cpu=$(fastest "$runs/half" 1)
wide_cpu=$(fastest "$runs/wide" 1)
all_cpu() { awk '{printf "%s%s", sep, $1; sep=" "}' "$1"; }
window_spread="100,000 x 10: $(all_cpu "$runs/small"); 500,000 x 10: $(all_cpu "$runs/half");"
window_spread="$window_spread 1,000,000 x 10: $(all_cpu "$runs/large")"
rm -rf "$runs"

office=""
if command -v soffice >/dev/null 2>&1; then
    csv_dir=$(mktemp -d)
    TIMEFORMAT='%R %U %S'
    read -r office_wall office_user office_sys < <({ time soffice --headless --convert-to csv \
        --outdir "$csv_dir" "$xlsx" >/dev/null 2>&1; } 2>&1)
    csv="$csv_dir/$(basename "$xlsx" .xlsx).csv"
    office_rows=$( [ -f "$csv" ] && wc -l <"$csv" || echo 0)
    rm -rf "$csv_dir"
    if [ "$office_rows" -eq 1000000 ]; then
        office=$(calc '%.2f' "$office_user + $office_sys")
    else
        office_failed="LibreOffice wrote $office_rows rows instead of 1,000,000"
    fi
fi

# The engine's open alone, so the growth and memory figures are the reader's own.
# FILE [RUNS]: the output of the run with the least CPU among RUNS (default 1).
engine() {
    local out best="" turn
    for ((turn = 0; turn < ${2:-1}; turn++)); do
        out=$("$build/bench/read/bench_read" --engine "$1")
        if [ -z "$best" ] || awk "BEGIN { exit !($(field "$out" engine_open_cpu) < \
                $(field "$best" engine_open_cpu)) }"; then
            best=$out
        fi
    done
    echo "$best" | grep -v '^engine_open_seconds=' >&2
    echo "$best"
}
e_small=$(engine "$small" 5)
e_half=$(engine "$half" 3)
e_large=$(engine "$xlsx" 3)
e_wide=$(engine "$wide" 3)
xls_out=$("$build/bench/read/bench_read" "$xls")
echo "$xls_out" | grep -v '^open_seconds='
e_xls=$(engine "$xls")

echo "== read: figures side by side, in CPU seconds (user + system; wall-clock in brackets)"
printf 'open + insert one column of 1,000,000 x 10 .xlsx through the window: %.2f s (%.2f s, peak %.0f MB)\n' \
    "$both_cpu" "$both_wall" "$both_peak"
printf '  of which the insertion of the 1,000,000-row column: %.3f s (100,000 rows: %.3f s)\n' \
    "$insert_cpu" "$small_insert_cpu"
if [ -n "$office" ]; then
    printf 'LibreOffice headless -> CSV of the same file: %.2f s (%.2f s)\n' "$office" "$office_wall"
    printf '  LibreOffice / open + insert: %s (target at least 10)\n' \
        "$(calc '%.1f' "$office / $both_cpu")"
elif [ -n "${office_failed:-}" ]; then
    echo "LibreOffice headless -> CSV: no figure ($office_failed)"
else
    echo "LibreOffice headless -> CSV: skipped (soffice not installed: install-deps.sh --with-bench)"
fi
printf 'inflate + scanner alone, no model: %.2f s\n' "$scan_cpu"
printf '  open + insert / inflate + scanner alone: %s (target within 2)\n' \
    "$(calc '%.2f' "$both_cpu / $scan_cpu")"
printf 'growth of open + insert one column (fastest of 5 runs at 100,000 rows, of 3 at more): 100,000 x 10 %.3f s, 500,000 x 10 %.3f s, 1,000,000 x 10 %.3f s, 100,000 x 100 %.3f s\n' \
    "$small_cpu" "$half_cpu" "$both_cpu" "$wide_cpu"
printf '  every run, CPU s: %s\n' "$window_spread"
printf '  a row at 1,000,000 rows / a row at 100,000 rows: %s (linear within 10%%: 0.90 to 1.10)\n' \
    "$(calc '%.2f' "$both_cpu / 10 / $small_cpu")"
printf '  a row at 1,000,000 rows / a row at 500,000 rows: %s (the same, with less of the fixed costs)\n' \
    "$(calc '%.2f' "$both_cpu / 2 / $half_cpu")"
printf '  100 columns / 10 columns at 100,000 rows: %sx the CPU for 10x the cells\n' \
    "$(calc '%.2f' "$wide_cpu / $small_cpu")"
s=$(field "$e_small" engine_open_cpu)
h=$(field "$e_half" engine_open_cpu)
l=$(field "$e_large" engine_open_cpu)
w=$(field "$e_wide" engine_open_cpu)
printf 'growth of the engine open alone (fastest of 5 runs at 100,000 rows, of 3 at more): 100,000 x 10 %.3f s, 500,000 x 10 %.3f s, 1,000,000 x 10 %.3f s, 100,000 x 100 %.3f s\n' \
    "$s" "$h" "$l" "$w"
printf '  a row at 1,000,000 rows / a row at 100,000 rows: %s (linear within 10%%: 0.90 to 1.10)\n' \
    "$(calc '%.2f' "$l / 10 / $s")"
printf '  a row at 1,000,000 rows / a row at 500,000 rows: %s\n' "$(calc '%.2f' "$l / 2 / $h")"
printf '  100 columns / 10 columns at 100,000 rows: %sx the CPU for 10x the cells\n' \
    "$(calc '%.2f' "$w / $s")"
# Instructions executed: exact, and untouched by other work on the machine,
# which swells CPU seconds of a long run more than those of a short one (a
# fastest of three finds a quiet spell for 0.3 s more easily than for 3 s).
# Counted under valgrind, all threads, about fifty times slower: some three
# minutes. Differences between sizes cancel the window's fixed costs.
if command -v valgrind >/dev/null 2>&1; then
    instructions() { # FILE: instructions of one open + insert through the window
        valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
            "$build/bench/merge/bench_merge" plain "$1" 2>&1 >/dev/null |
            sed -n -E 's/.*I +refs: +([0-9,]+).*/\1/p' | tr -d ,
    }
    i_small=$(instructions "$small")
    i_half=$(instructions "$half")
    i_large=$(instructions "$xlsx")
    i_wide=$(instructions "$wide")
    printf 'instructions of open + insert one column: 100,000 x 10 %s G, 500,000 x 10 %s G, 1,000,000 x 10 %s G, 100,000 x 100 %s G\n' \
        "$(calc '%.2f' "$i_small / 1e9")" "$(calc '%.2f' "$i_half / 1e9")" \
        "$(calc '%.2f' "$i_large / 1e9")" "$(calc '%.2f' "$i_wide / 1e9")"
    printf '  a row at 1,000,000 rows / a row at 100,000 rows: %s (linear within 10%%: 0.90 to 1.10)\n' \
        "$(calc '%.3f' "$i_large / 10 / $i_small")"
    printf '  a row added from 500,000 to 1,000,000 / a row added from 100,000 to 500,000: %s (fixed costs cancelled)\n' \
        "$(calc '%.3f' "(($i_large - $i_half) / 500000) / (($i_half - $i_small) / 400000)")"
    printf '  100 columns / 10 columns at 100,000 rows: %sx the instructions for 10x the cells\n' \
        "$(calc '%.2f' "$i_wide / $i_small")"
else
    echo "instructions of open + insert: skipped (valgrind not installed: install-deps.sh --with-bench)"
fi
printf 'memory of the opened 1,000,000 x 10 .xlsx: %s bytes a cell beyond the texts (target at most 24; peak %s a cell with them)\n' \
    "$(field "$e_large" beyond_texts_bytes_a_cell)" "$(field "$e_large" peak_bytes_a_cell)"
printf 'peak memory of the .xls reader, 65,536 x 26: %s bytes a cell (target under 40)\n' \
    "$(field "$e_xls" peak_bytes_a_cell)"
