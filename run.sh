#!/usr/bin/env bash
# Builds Vostrel in Release (installing what it needs first) and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVOSTREL_TESTS=OFF -DVOSTREL_BENCH=OFF >/dev/null
cmake --build build/release --target vostrel >/dev/null

batch=0
for arg in "$@"; do
    case "$arg" in --batch|--help|-h) batch=1 ;; esac
done
if [ "$batch" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "没有可用的显示器（DISPLAY 未设置）。无界面时可用脚本运行合并：./run.sh --batch examples/plain-merge.txt" >&2
    exit 1
fi
exec build/release/app/vostrel "$@"
