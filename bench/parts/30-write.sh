#!/usr/bin/env bash
# Writing workbooks: 65,536 × 26 text cells saved as .xls and 1,000,000 × 10 as
# .xlsx, each cell written through the automation layer (range, "@", value) and
# saved with SaveAs; libxlsxwriter alone writing the same cells in
# constant-memory mode is the yardstick for the .xlsx save.
set -euo pipefail
build="$1"
program="$build/bench/write/bench_write"
out="$build/bench-data/write"
mkdir -p "$out"

echo "== engine: 65536 x 26 text cells -> .xls"
"$program" engine 65536 26 "$out/write-65536x26.xls"
echo "== engine: 1000000 x 10 text cells -> .xlsx"
engine=$("$program" engine 1000000 10 "$out/write-1000000x10.xlsx")
echo "$engine"
echo "== libxlsxwriter alone: 1000000 x 10 text cells -> .xlsx"
alone=$("$program" lxw 1000000 10 "$out/lxw-1000000x10.xlsx")
echo "$alone"
e=$(echo "$engine" | sed -n 's/^save_seconds=//p')
l=$(echo "$alone" | sed -n 's/^save_seconds=//p')
awk -v e="$e" -v l="$l" 'BEGIN {printf "xlsx save / libxlsxwriter alone: %.2f (target at most 1.5)\n", e / l}'
rm -f "$out"/write-* "$out"/lxw-*
