#!/usr/bin/env bash
# OpenDocument: the 1,000,000 × 10 workbook of the read benchmark saved by
# LibreOffice as .ods (made once and kept in the build folder), opened by the
# engine, beside LibreOffice converting the same .ods to CSV (the yardstick:
# the open should take at most a fifth of its CPU time); and 1,000,000 × 10
# text cells saved as .ods and as .csv through the automation layer. CPU
# seconds (user + system, all threads and children) are compared: on a shared
# machine wall-clock mostly measures the other work. Skipped without LibreOffice.
set -euo pipefail
build="$(cd "$1" && pwd)" # absolute: LibreOffice takes its profile as a file:// URL
data="$build/bench-data"
mkdir -p "$data/write"
if ! command -v libreoffice >/dev/null; then
    echo "ods: LibreOffice is not installed (Debian: libreoffice-calc-nogui); skipped"
    exit 0
fi
xlsx="$data/read-1000000x10.xlsx"
ods="$data/read-1000000x10.ods"
profile="$data/libreoffice-profile"
lo() { libreoffice -env:UserInstallation="file://$profile" --headless "$@" >/dev/null 2>&1; }
if [ ! -f "$ods" ]; then
    [ -f "$xlsx" ] || /usr/bin/python3 "$(dirname "$0")/../read/make_xlsx.py" "$xlsx" 1000000 10
    echo "converting $xlsx to .ods with LibreOffice (slow, done once) ..."
    lo --convert-to ods --outdir "$data" "$xlsx"
fi
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
field() { echo "$1" | sed -E -n "s/(^|.* )$2=([0-9.]+).*/\2/p" | head -n 1; }

out=$("$build/bench/read/bench_read" --engine "$ods")
echo "$out"
ours=$(field "$out" engine_open_cpu)

TIMEFORMAT='%R %U %S'
rm -rf "$data/ods-csv"
read -r real user sys < <({ time lo --convert-to csv --outdir "$data/ods-csv" "$ods"; } 2>&1)
theirs=$(calc '%.2f' "$user + $sys")
printf 'ods 1000000 x 10: engine open CPU %.2f s; LibreOffice converting it to CSV %.2f s (CPU %.2f s); %.1fx\n' \
    "$ours" "$real" "$theirs" "$(calc '%.1f' "$theirs / $ours")"

for extension in ods csv; do
    "$build/bench/write/bench_write" engine 1000000 10 "$data/write/write-1000000x10.$extension"
done
