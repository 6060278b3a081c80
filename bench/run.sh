#!/usr/bin/env bash
# Builds the benchmarks in Release and prints their figures (seconds, peak memory).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --with-bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOSTREL_TESTS=OFF >/dev/null
cmake --build build/bench >/dev/null
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
# Each part prints its own figures; parts are run in name order.
for part in bench/parts/*.sh; do
    [ -f "$part" ] && bash "$part" build/bench
done
