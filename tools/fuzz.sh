#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each over a
# copy of its seed corpus: the script parser for SECONDS (default 60), the
# others for the fixed times below (about two and a half more minutes in
# all). Exits non-zero when a fuzzer finds a crash, a sanitizer error or a
# leak; the reproducer and the fuzzer's full output are left in
# build-fuzz/run/NAME.
#   tools/fuzz.sh [SECONDS] [extra libFuzzer arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
extra=("$@")

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON >/dev/null

# run_fuzzer TARGET SECONDS CORPUS [libFuzzer arguments...]
# The working directory of each run is a scratch game root for its inputs.
# The targets log every rejected input, so their output goes to a file and
# only the summary (or, on failure, the end of the output) is printed.
run_fuzzer() {
  local target=$1 secs=$2 corpus=$3
  shift 3
  if ! cmake --build build-fuzz --target "$target" -j "${JOBS:-$(nproc)}" >build-fuzz/build-$target.txt 2>&1; then
    echo "fuzz: $target does not build:"
    tail -n 40 "build-fuzz/build-$target.txt"
    return 1
  fi
  local run=build-fuzz/run/$target
  rm -rf "$run"
  mkdir -p "$run/corpus"
  cp -r "$corpus"/. "$run/corpus/"
  python3 tools/unhex.py "$run/corpus"
  echo "fuzz: $target for ${secs}s"
  if ! (cd "$run" && "$root/build-fuzz/bin/$target" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$@" "${extra[@]}" corpus >output.txt 2>&1); then
    echo "fuzz: $target FAILED; the end of its output:"
    tail -n 80 "$run/output.txt"
    return 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$run/output.txt" || true
}

# The script parser.
run_fuzzer fuzz_script "$seconds" common/fuzz/corpus -max_len=65536

# Datagrams into the server's and the client's reassembly and entity managers.
run_fuzzer fuzz_net_receive 30 engine/core/fuzz/corpus -max_len=65536
# The entity text block: parse, create, bind and fire.
run_fuzzer fuzz_entity_text 20 engine/core/fuzz/corpus_entity_text -max_len=4096
# Received messages: sections A and B on a server and on a client.
run_fuzzer fuzz_entity_messages 20 engine/core/fuzz/corpus_entity_messages -max_len=20000
# The DDS and BMP readers; their seeds are generated, not stored.
python3 platform/d3d9/fuzz/make_seeds.py build-fuzz/seeds/fuzz_image && run_fuzzer fuzz_image 20 build-fuzz/seeds/fuzz_image -max_len=4096
# Shape files (.phys); each input is written as fuzz.phys in the scratch root.
run_fuzzer fuzz_phys_file 20 engine/physics/fuzz/corpus -max_len=16384

# Films: the video layer's reader on memory; the seed is a small film made
# by our own tool.
cmake --build build-fuzz --target mkfilm -j "${JOBS:-$(nproc)}" >/dev/null &&
  mkdir -p build-fuzz/seeds/fuzz_film && build-fuzz/bin/mkfilm build-fuzz/seeds/fuzz_film/small.avi 32 32 1 &&
  run_fuzzer fuzz_film 20 build-fuzz/seeds/fuzz_film -max_len=65536

# Map files parsed, their entities created, registered and spawned.
run_fuzzer fuzz_map_load 20 game/maps -max_len=65536
