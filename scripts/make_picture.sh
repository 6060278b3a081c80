#!/usr/bin/env bash
# Remakes docs/window.png, the picture of the window in the README: plays
# examples/key-merge.txt with the Release build (as run.sh builds it) and takes
# the picture with --batch's `picture` command before the window closes.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVOSTREL_TESTS=OFF -DVOSTREL_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build/release --target vostrel

mkdir -p docs
sed 's|^close$|picture docs/window.png\nclose|' examples/key-merge.txt \
    | LANG=C.UTF-8 LC_ALL=C.UTF-8 build/release/app/vostrel --batch - >/dev/null
echo "docs/window.png remade"
