#!/usr/bin/env bash
# Reading workbooks: an .xlsx of 1,000,000 rows × 10 columns and an .xls of
# 65,536 rows × 26 columns (both generated once and kept in the build folder),
# opened and read cell by cell through the automation layer; the .xlsx's open
# set against `unzip -p` inflating its sheet part, against inflating and
# scanning it with no model behind (the floor), and against LibreOffice
# converting it to CSV; open + insert one column through the window; how the
# open grows with rows (100,000 vs 1,000,000) and columns (10 vs 100); the
# cell storage's bytes a cell and the peak memory.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")/../read" && pwd)"
data="$build/bench-data"
mkdir -p "$data"
xlsx="$data/read-1000000x10.xlsx"
xls="$data/read-65536x26.xls"
make_xlsx() { # FILE ROWS COLUMNS
    if [ ! -f "$1" ]; then
        echo "generating $1 ..."
        /usr/bin/python3 "$here/make_xlsx.py" "$1.tmp" "$2" "$3" && mv "$1.tmp" "$1"
    fi
}
make_xlsx "$xlsx" 1000000 10
make_xlsx "$data/read-100000x10.xlsx" 100000 10
make_xlsx "$data/read-100000x100.xlsx" 100000 100
if [ ! -f "$xls" ]; then
    echo "generating $xls with xlwt (slow, done once) ..."
    /usr/bin/python3 "$here/make_xls.py" "$xls.tmp" 65536 && mv "$xls.tmp" "$xls"
fi

# Wall-clock and CPU seconds (user + system) of inflating the sheet part alone.
TIMEFORMAT='%R %U %S'
read -r inflate inflate_user inflate_sys < <({ time unzip -p "$xlsx" xl/worksheets/sheet1.xml >/dev/null; } 2>&1)
inflate_cpu=$(awk -v u="$inflate_user" -v s="$inflate_sys" 'BEGIN {print u + s}')
sheet_mb=$(unzip -l "$xlsx" xl/worksheets/sheet1.xml | awk 'NR==4 {printf "%.0f", $1/1048576}')
printf 'xlsx sheet part: %s MB of XML, inflated by unzip -p in %.2f s (CPU %.2f s)\n' \
    "$sheet_mb" "$inflate" "$inflate_cpu"

scan_out=$("$build/bench/read/bench_read" --scan "$xlsx")
echo "$scan_out" | grep -v '^scan_seconds='
scan=$(echo "$scan_out" | sed -n 's/^scan_seconds=//p')

out=$("$build/bench/read/bench_read" "$xlsx")
echo "$out" | grep -v '^open_seconds='
open=$(echo "$out" | sed -n 's/^open_seconds=\([0-9.]*\).*/\1/p')
open_cpu=$(echo "$out" | sed -n 's/.*open_cpu=//p')
awk -v o="$open" -v i="$inflate" -v oc="$open_cpu" -v ic="$inflate_cpu" 'BEGIN {
    printf "xlsx open / inflate ratio: %.1f wall-clock, %.1f CPU\n", o / i, oc / ic }'

# Open + insert column A through the window, as a user does.
merge_out=$("$build/bench/merge/bench_merge" plain "$xlsx")
merge_open=$(echo "$merge_out" | sed -n 's/^open_seconds=//p')
merge_insert=$(echo "$merge_out" | sed -n 's/^insert_seconds=//p')
merge_peak=$(echo "$merge_out" | sed -n 's/^peak_rss_mb=//p')
both=$(awk -v o="$merge_open" -v i="$merge_insert" 'BEGIN {printf "%.2f", o + i}')
printf 'open + insert one column of 1,000,000 x 10 through the window: %s s (open %s s, insert %s s, peak %s MB)\n' \
    "$both" "$merge_open" "$merge_insert" "$merge_peak"
awk -v b="$both" -v s="$scan" 'BEGIN {
    printf "open + insert / (inflate + scanner alone): %.2f (target within 2)\n", b / s }'

if command -v soffice >/dev/null 2>&1; then
    csv_dir=$(mktemp -d)
    start=$(date +%s.%N)
    soffice --headless --convert-to csv --outdir "$csv_dir" "$xlsx" >/dev/null 2>&1
    end=$(date +%s.%N)
    rm -rf "$csv_dir"
    awk -v s="$start" -v e="$end" -v b="$both" 'BEGIN {
        printf "LibreOffice headless -> CSV: %.2f s; it / open + insert: %.1f (target at least 10)\n",
            e - s, (e - s) / b }'
else
    echo "LibreOffice headless -> CSV: skipped (soffice not installed)"
fi

# Growth: the engine alone, so the figures are the reader's own.
engine() { "$build/bench/read/bench_read" --engine "$1"; }
small=$(engine "$data/read-100000x10.xlsx")
large=$(engine "$xlsx")
wide=$(engine "$data/read-100000x100.xlsx")
echo "$small" | grep -v '^engine_open_seconds='
echo "$large" | grep -v '^engine_open_seconds='
echo "$wide" | grep -v '^engine_open_seconds='
seconds_of() { echo "$1" | sed -n 's/^engine_open_seconds=\([0-9.]*\).*/\1/p'; }
awk -v s="$(seconds_of "$small")" -v l="$(seconds_of "$large")" -v w="$(seconds_of "$wide")" 'BEGIN {
    printf "growth: 1,000,000 / 100,000 rows: %.2f x the time for 10 x the cells (linear within 10%%: 9 to 11)\n", l / s
    printf "growth: 100 / 10 columns at 100,000 rows: %.2f x the time for 10 x the cells\n", w / s }'

"$build/bench/read/bench_read" "$xls" | grep -v '^open_seconds='
"$build/bench/read/bench_read" --engine "$xls" | grep -v '^engine_open_seconds='
