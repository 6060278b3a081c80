#!/usr/bin/env bash
# Builds Vostrel in Release (installing what building and running need first) and
# starts it with the given arguments: none for the window, FILE to start with that
# workbook chosen, or --batch SCRIPT. The build's progress goes to standard error,
# so the records of --batch on standard output stay clean.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh >&2

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f build/release/build.ninja ]; then
    echo "配置 Release 构建（build/release）…" >&2
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVOSTREL_TESTS=OFF -DVOSTREL_BENCH=OFF "${launcher[@]}" >/dev/null
echo "构建 Vostrel（首次约需几分钟）…" >&2
cmake --build build/release --target vostrel >&2
echo "程序已构建：$PWD/build/release/app/vostrel" >&2

batch=0
for arg in "$@"; do
    case "$arg" in --batch|--help|-h) batch=1 ;; esac
done
if [ "$batch" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "没有可用的显示器（DISPLAY 未设置）。无界面时可用脚本运行合并：./run.sh --batch examples/plain-merge.txt" >&2
    exit 1
fi
exec build/release/app/vostrel "$@"
