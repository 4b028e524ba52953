#!/usr/bin/env bash
# Fuzzes the script parser and the map loader: builds the libFuzzer targets
# with clang in build-fuzz and runs each for half of SECONDS (default 60)
# over a copy of its seed corpus (common/fuzz/corpus; the maps of
# game/maps). Exits non-zero when a fuzzer finds a crash, a sanitizer error
# or a leak; the reproducer is left in build-fuzz/run or build-fuzz/run-map.
#   tools/fuzz.sh [SECONDS] [extra libFuzzer arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_script fuzz_map_load -j "$(nproc)"

run=build-fuzz/run
rm -rf "$run"
mkdir -p "$run/corpus"
cp common/fuzz/corpus/* "$run/corpus/"
cd "$run"
# The working directory is the game root the inputs are written into.
../bin/fuzz_script -max_total_time="$(( (seconds + 1) / 2 ))" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" corpus

cd ../..
run=build-fuzz/run-map
rm -rf "$run"
mkdir -p "$run/corpus"
cp game/maps/*.mapa "$run/corpus/"
cd "$run"
../bin/fuzz_map_load -max_total_time="$(( seconds / 2 ))" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" corpus
