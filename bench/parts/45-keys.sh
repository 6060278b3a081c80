#!/usr/bin/env bash
# Loose key matching (every reading) of 1,000,000 source keys onto a 1,000,000-row
# key column, against the key alignment's exact index on the same keys; the
# matching alone, without reading a workbook (target: at most 1.5 times the exact).
set -euo pipefail
build="$1"
export QT_QPA_PLATFORM=offscreen
echo "== loose key matching, 1,000,000 source keys onto 1,000,000 rows, against exact matching"
"$build/bench/keys/bench_keys" 1000000
