#!/usr/bin/env bash
# Text files: a 1,000,000 x 10 tab-separated file in GB18030 opened through the
# window with one column inserted, side by side with `iconv -f GB18030 -t UTF-8`
# of the same file alone (the decoding floor) and LibreOffice headless
# converting it to CSV (when soffice is installed); its bytes a cell after
# opening, as the .xlsx reader's are printed by the read part; and the open
# time of a 100,000-row web-page table. Inputs are generated once and kept.
# iconv and the window run three times each in turns; the fastest and the
# median of each are compared, in wall clock and in CPU time.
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

# The file may just have been written: settle it on disk first, then time
# iconv alone and the window three times each in turns, and compare the
# fastest of each (the median too), wall clock and CPU.
sync
TIMEFORMAT='%3R %3U %3S'
iconv_runs=() window_runs=()
for turn in 1 2 3; do
    run=$({ time iconv -f GB18030 -t UTF-8 "$tsv" >/dev/null; } 2>&1 | awk '{ print $1, $2 + $3 }')
    iconv_runs+=("$run")
    printf 'turn %d: iconv -f GB18030 -t UTF-8 alone: %.3f s (CPU %.3f s)\n' "$turn" $run
    out=$("$build/bench/merge/bench_merge" plain "$tsv")
    echo "$out" | sed "s/^/turn $turn: window: /"
    run=$(echo "$out" | awk -F= '$1 == "open_seconds" { o = $2 } $1 == "insert_seconds" { n = $2 }
        $1 == "open_insert_cpu" { c = $2 } END { print o + n, c }')
    window_runs+=("$run")
    printf 'turn %d: open + insert one column: %.3f s (CPU %.3f s)\n' "$turn" $run
done
# fastest and median of one column of three runs
pick() { # COLUMN RUNS...
    local column=$1
    shift
    printf '%s\n' "$@" | awk -v c="$column" '{ print $c }' | sort -g | awk '{ v[NR] = $1 }
        END { print v[1], v[int((NR + 1) / 2)] }'
}
read -r iconv_s iconv_median <<<"$(pick 1 "${iconv_runs[@]}")"
read -r iconv_cpu iconv_cpu_median <<<"$(pick 2 "${iconv_runs[@]}")"
read -r window_s window_median <<<"$(pick 1 "${window_runs[@]}")"
read -r window_cpu window_cpu_median <<<"$(pick 2 "${window_runs[@]}")"
printf 'iconv alone: fastest %.3f s, median %.3f s; CPU fastest %.3f s, median %.3f s\n' \
    "$iconv_s" "$iconv_median" "$iconv_cpu" "$iconv_cpu_median"
printf 'open + insert one column: fastest %.3f s, median %.3f s; CPU fastest %.3f s, median %.3f s\n' \
    "$window_s" "$window_median" "$window_cpu" "$window_cpu_median"
awk -v w="$window_s" -v i="$iconv_s" -v wm="$window_median" -v im="$iconv_median" \
    -v wc="$window_cpu" -v ic="$iconv_cpu" 'BEGIN {
    printf "open + insert against iconv alone: fastest %.2f x (target within 3), median %.2f x; CPU fastest %.2f x\n",
        w / i, wm / im, wc / ic }'

if command -v soffice >/dev/null; then
    lo="$data/lo"
    rm -rf "$lo" && mkdir -p "$lo"
    # Input filter: tab-separated, GB18030 (character set 90 is GB 18030 in LibreOffice).
    TIMEFORMAT='%3R'
    lo_s=$({ time soffice --headless -env:UserInstallation=file://"$lo/profile" \
        --infilter="Text - txt - csv (StarCalc):9,34,90,1" --convert-to csv --outdir "$lo" \
        "$tsv" >/dev/null 2>&1 || true; } 2>&1)
    [ -s "$lo/数据.csv" ] || echo "LibreOffice headless to CSV: no output"
    awk -v l="$lo_s" -v w="$window_s" 'BEGIN {
        printf "LibreOffice headless to CSV: %.2f s; open + insert (fastest) is %.1f x faster (target at least 10)\n", l, l / w }'
    rm -rf "$lo"
else
    echo "LibreOffice headless to CSV: skipped, soffice is not installed"
fi

"$build/bench/read/bench_read" "$tsv" | grep -v '^open_seconds=' | sed 's/^/read: /'
out=$("$build/bench/read/bench_read" "$page")
echo "$out" | grep -v '^open_seconds=' | sed 's/^/read: /'
printf '100,000-row web-page table: open %.2f s (target under 2)\n' \
    "$(echo "$out" | sed -n 's/^open_seconds=\([0-9.]*\).*/\1/p')"
