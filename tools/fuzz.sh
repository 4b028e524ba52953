#!/usr/bin/env bash
# Fuzzes the script parser: builds the libFuzzer target with clang in
# build-fuzz and runs it for SECONDS (default 60) over a copy of the seed
# corpus common/fuzz/corpus. Exits non-zero when the fuzzer finds a crash,
# a sanitizer error or a leak; the reproducer is left in build-fuzz/run.
#   tools/fuzz.sh [SECONDS] [extra libFuzzer arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_script -j "$(nproc)"

run=build-fuzz/run
rm -rf "$run"
mkdir -p "$run/corpus"
cp common/fuzz/corpus/* "$run/corpus/"
cd "$run"
# The working directory is the game root the inputs are written into.
../bin/fuzz_script -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" corpus
