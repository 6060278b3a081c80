#!/usr/bin/env bash
# Text files: a 1,000,000 x 10 tab-separated file in GB18030 opened through the
# window with one column inserted, side by side with `iconv -f GB18030 -t UTF-8`
# of the same file alone (the decoding floor) and LibreOffice headless
# converting it to CSV (when soffice is installed); its bytes a cell after
# opening, as the .xlsx reader's are printed by the read part; and the open
# time of a 100,000-row web-page table. Inputs are generated once and kept.
set -euo pipefail
# Absolute, as LibreOffice takes its profile folder as a file:// URL.
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")/../text" && pwd)"
data="$build/bench-data/text"
mkdir -p "$data"
tsv="$data/数据.txt"
page="$data/表格-100000.html"
[ -s "$tsv" ] || /usr/bin/python3 "$here/make_text.py" tsv 1000000 "$tsv"
[ -s "$page" ] || /usr/bin/python3 "$here/make_text.py" html 100000 "$page"
printf 'GB18030 tab-separated file: %s MB\n' "$(du -m "$tsv" | cut -f1)"

TIMEFORMAT='%R'
iconv_s=$({ time iconv -f GB18030 -t UTF-8 "$tsv" >/dev/null; } 2>&1)
iconv_cpu=$( { /usr/bin/time -f '%U %S' iconv -f GB18030 -t UTF-8 "$tsv" >/dev/null; } 2>&1 |
    awk '{ print $1 + $2 }')
printf 'iconv -f GB18030 -t UTF-8 alone: %.2f s (CPU %.2f s)\n' "$iconv_s" "$iconv_cpu"

out=$("$build/bench/merge/bench_merge" plain "$tsv")
echo "$out" | sed 's/^/window: /'
open_s=$(echo "$out" | sed -n 's/^open_seconds=//p')
insert_s=$(echo "$out" | sed -n 's/^insert_seconds=//p')
both_cpu=$(echo "$out" | sed -n 's/^open_insert_cpu=//p')
awk -v o="$open_s" -v n="$insert_s" -v i="$iconv_s" -v c="$both_cpu" -v ic="$iconv_cpu" 'BEGIN {
    printf "open + insert one column: %.2f s = %.1f x iconv alone (target within 3); CPU %.2f s = %.1f x iconv CPU\n",
        o + n, (o + n) / i, c, c / ic }'

if command -v soffice >/dev/null; then
    lo="$data/lo"
    rm -rf "$lo" && mkdir -p "$lo"
    # Input filter: tab-separated, GB18030 (character set 90 is GB 18030 in LibreOffice).
    lo_s=$({ time soffice --headless -env:UserInstallation=file://"$lo/profile" \
        --infilter="Text - txt - csv (StarCalc):9,34,90,1" --convert-to csv --outdir "$lo" \
        "$tsv" >/dev/null 2>&1 || true; } 2>&1)
    [ -s "$lo/数据.csv" ] || echo "LibreOffice headless to CSV: no output"
    awk -v l="$lo_s" -v o="$open_s" -v n="$insert_s" 'BEGIN {
        printf "LibreOffice headless to CSV: %.2f s; open + insert is %.1f x faster (target at least 10)\n", l, l / (o + n) }'
    rm -rf "$lo"
else
    echo "LibreOffice headless to CSV: skipped, soffice is not installed"
fi

"$build/bench/read/bench_read" "$tsv" | grep -v '^open_seconds=' | sed 's/^/read: /'
out=$("$build/bench/read/bench_read" "$page")
echo "$out" | grep -v '^open_seconds=' | sed 's/^/read: /'
printf '100,000-row web-page table: open %.2f s (target under 2)\n' \
    "$(echo "$out" | sed -n 's/^open_seconds=\([0-9.]*\).*/\1/p')"
