#!/usr/bin/env bash
# Installs what the build and the tests need, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test with ctest, then fuzzes the readers
# briefly. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh --with-tests

werror=OFF
[ -n "${CI:-}" ] && werror=ON

# Formatting is part of the build's contract.
git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOSTREL_SANITIZE=ON \
    -DVOSTREL_WERROR=$werror -DVOSTREL_BENCH=OFF >/dev/null
cmake --build build/sanitize
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
ctest --test-dir build/sanitize --output-on-failure -j2

./scripts/fuzz.sh "${VOSTREL_FUZZ_SECONDS:-20}"
