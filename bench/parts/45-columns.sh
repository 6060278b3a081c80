#!/usr/bin/env bash
# The viewer's command 插入所选列 on the read benchmark's 1,000,000 x 10 .xlsx:
# all ten columns inserted in one command against column A alone, three runs of
# each in turns, each run a process of its own (open, then the insertion alone
# timed). Targets: at most 10x one column's time, and a memory growth of about
# the table's own (ten columns' texts), no copy of the source per column.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
program="$build/bench/merge/bench_merge"
data="$build/bench-data/merge"
mkdir -p "$data"
export QT_QPA_PLATFORM=offscreen
xlsx="$data/columns-1000000x10.xlsx"
[ -s "$xlsx" ] || { /usr/bin/python3 "$here/read/make_xlsx.py" "$xlsx.tmp" 1000000 10 && mv "$xlsx.tmp" "$xlsx"; }

out="$data/columns-out"
mkdir -p "$out"
rm -f "$out/one.txt" "$out/all.txt"
for turn in 1 2 3; do
    echo "== turn $turn: column A of 1,000,000 rows alone"
    "$program" columns "$xlsx" one | tee -a "$out/one.txt"
    echo "== turn $turn: all 10 columns of 1,000,000 rows in one command"
    "$program" columns "$xlsx" all | tee -a "$out/all.txt"
done
fastest() { sed -n "s/^$1=//p" "$2" | sort -g | head -n 1; }
awk -v o="$(fastest insert_seconds "$out/one.txt")" -v a="$(fastest insert_seconds "$out/all.txt")" \
    -v oc="$(fastest insert_cpu "$out/one.txt")" -v ac="$(fastest insert_cpu "$out/all.txt")" \
    -v om="$(fastest rss_growth_mb "$out/one.txt")" -v am="$(fastest rss_growth_mb "$out/all.txt")" 'BEGIN {
    printf "fastest of three: 10 columns %.2f s, one column %.2f s, ratio %.1f (target at most 10)\n", a, o, a / o
    printf "least CPU of three: 10 columns %.2f s, one column %.2f s, ratio %.1f\n", ac, oc, ac / oc
    printf "memory added: 10 columns %.0f MB, one column %.0f MB, ratio %.1f (target at most 10: no copy of the source per column)\n", am, om, am / om }'
rm -rf "$out"
