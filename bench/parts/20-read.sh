#!/usr/bin/env bash
# Reading workbooks: an .xlsx of 1,000,000 rows × 10 columns and an .xls of
# 65,536 rows × 26 columns (both generated once and kept in the build folder),
# opened and read cell by cell through the automation layer; the .xlsx's open
# time is set against the time `unzip -p` needs just to inflate its sheet part.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")/../read" && pwd)"
data="$build/bench-data"
mkdir -p "$data"
xlsx="$data/read-1000000x10.xlsx"
xls="$data/read-65536x26.xls"
if [ ! -f "$xlsx" ]; then
    echo "generating $xlsx ..."
    /usr/bin/python3 "$here/make_xlsx.py" "$xlsx.tmp" 1000000 && mv "$xlsx.tmp" "$xlsx"
fi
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

out=$("$build/bench/read/bench_read" "$xlsx")
echo "$out" | grep -v '^open_seconds='
open=$(echo "$out" | sed -n 's/^open_seconds=\([0-9.]*\).*/\1/p')
open_cpu=$(echo "$out" | sed -n 's/.*open_cpu=//p')
awk -v o="$open" -v i="$inflate" -v oc="$open_cpu" -v ic="$inflate_cpu" 'BEGIN {
    printf "xlsx open / inflate ratio: %.1f wall-clock, %.1f CPU (target below 12)\n", o / i, oc / ic }'

"$build/bench/read/bench_read" "$xls" | grep -v '^open_seconds='
