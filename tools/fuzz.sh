#!/usr/bin/env bash
# Fuzzes the script parser and the shape-file reader: builds the libFuzzer
# targets with clang in build-fuzz and runs each for its share of SECONDS
# (default 60 in all) over a copy of its seed corpus (common/fuzz/corpus,
# engine/physics/fuzz/corpus). Exits non-zero when a fuzzer finds a crash,
# a sanitizer error or a leak; the reproducer is left in the target's run
# folder under build-fuzz.
#   tools/fuzz.sh [SECONDS] [extra libFuzzer arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
targets=2
share=$(( seconds / targets > 0 ? seconds / targets : 1 ))

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_script fuzz_phys_file -j "$(nproc)"

# --- script parser ---
run=build-fuzz/run
rm -rf "$run"
mkdir -p "$run/corpus"
cp common/fuzz/corpus/* "$run/corpus/"
cd "$run"
# The working directory is the game root the inputs are written into.
../bin/fuzz_script -max_total_time="$share" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" corpus
cd "$root"
# --- end script parser ---

# --- shape files (.phys) ---
run=build-fuzz/run_phys
rm -rf "$run"
mkdir -p "$run/corpus"
cp engine/physics/fuzz/corpus/*.phys "$run/corpus/"
cd "$run"
# Each input is written as fuzz.phys in the working directory (the root).
../bin/fuzz_phys_file -max_total_time="$share" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" corpus
cd "$root"
# --- end shape files (.phys) ---
