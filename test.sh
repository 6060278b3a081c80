#!/usr/bin/env bash
# Installs what the build and the tests need, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test with ctest, fuzzes the readers
# briefly, and (as root) builds, installs and tries the Debian package.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh --with-tests

werror=OFF
[ -n "${CI:-}" ] && werror=ON
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Formatting is part of the build's contract.
git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOSTREL_SANITIZE=ON \
    -DVOSTREL_WERROR=$werror -DVOSTREL_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build/sanitize
(
    export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
    ctest --test-dir build/sanitize --output-on-failure -j2
)

./scripts/fuzz.sh "${VOSTREL_FUZZ_SECONDS:-20}"

# The Debian package is built, installed, tried and removed again: that needs
# root, as CI has on its throwaway machine.
if [ "$(id -u)" -eq 0 ]; then
    ./scripts/check-deb.sh
else
    echo "不是 root：跳过 Debian 软件包的检查（scripts/check-deb.sh）"
fi
