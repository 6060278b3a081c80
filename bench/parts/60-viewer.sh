#!/usr/bin/env bash
# Workbooks of many sheets: .xlsx files of 200, 2,000, 10,000 and 70,000 sheets
# (generated once and kept in the build folder) opened by the engine and shown
# in the viewer (tabs up to a few hundred sheets, the sheet chooser above).
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")/../viewer" && pwd)"
data="$build/bench-data"
mkdir -p "$data"
export QT_QPA_PLATFORM=offscreen
for sheets in 200 2000 10000 70000; do
    file="$data/sheets-$sheets.xlsx"
    if [ ! -f "$file" ]; then
        echo "generating $file ..."
        /usr/bin/python3 "$here/make_sheets.py" "$file.tmp" "$sheets" && mv "$file.tmp" "$file"
    fi
    "$build/bench/viewer/bench_viewer" "$file"
done
