#!/usr/bin/env bash
# Merge-table grid: 1,000,000 rows × 26 columns filled as insertions do, shown
# on the offscreen platform, with the calls one by one and inside BulkUpdate.
set -euo pipefail
build="$1"
export QT_QPA_PLATFORM=offscreen
for mode in plain bulk; do
    "$build/bench/grid/bench_grid" "$mode" 1000000 26 24
done
# Every row given a height other than the default, so each call resizes a header section.
for mode in plain bulk; do
    "$build/bench/grid/bench_grid" "$mode" 1000000 1 18
done
