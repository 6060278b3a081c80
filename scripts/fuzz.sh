#!/usr/bin/env bash
# Builds the readers' libFuzzer targets with clang and runs each for SECONDS
# seconds over a seed corpus made from the fixtures; a crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVOSTREL_FUZZ=ON >/dev/null
cmake --build build/fuzz

shopt -s nullglob
for target in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    seeds=tests/fuzz/seeds/${name#fuzz_}
    work=build/fuzz/corpus/$name
    mkdir -p "$work"
    echo "fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix=build/fuzz/ "$work" $( [ -d "$seeds" ] && echo "$seeds" ) 2>build/fuzz/$name.log \
        || { tail -n 40 build/fuzz/$name.log; exit 1; }
done
