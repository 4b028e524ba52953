#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each over a
# copy of its seed corpus: the script parser for SECONDS (default 60), the
# others for the fixed shares below (a little over three minutes more in all).
# Every target bounds its input size (-max_len) and its memory: the whole
# process (-rss_limit_mb) and any single allocation (-malloc_limit_mb), so
# that an allocation bomb is a finding, not a slow run. Exits non-zero when
# a fuzzer finds a crash, a sanitizer error, a leak, a time-out or an
# out-of-memory; the reproducer and the fuzzer's full output are left in
# build-fuzz/run/NAME.
#   tools/fuzz.sh [SECONDS] [extra libFuzzer arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
extra=("$@")

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON >/dev/null

# Leaks inside system libraries that no caller can free (see the file).
export LSAN_OPTIONS="suppressions=$root/tools/fuzz_leaks.supp:print_suppressions=0"

# run_fuzzer TARGET SECONDS CORPUS MAX_LEN RSS_MB [libFuzzer arguments...]
# The working directory of each run is a scratch game root for its inputs.
# FUZZ_ASAN_OPTIONS, when set, is the run's ASAN_OPTIONS.
# The targets log every rejected input, so their output goes to a file and
# only the summary (or, on failure, the end of the output) is printed.
run_fuzzer() {
  local target=$1 secs=$2 corpus=$3 max_len=$4 rss=$5
  shift 5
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
  if ! (cd "$run" && ASAN_OPTIONS="${FUZZ_ASAN_OPTIONS:-}" "$root/build-fuzz/bin/$target" -max_total_time="$secs" -timeout=10 -max_len="$max_len" \
        -rss_limit_mb="$rss" -malloc_limit_mb=256 -print_final_stats=1 "$@" "${extra[@]}" corpus \
        >output.txt 2>&1); then
    echo "fuzz: $target FAILED; the end of its output:"
    tail -n 80 "$run/output.txt"
    return 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$run/output.txt" || true
}

# The script parser.
run_fuzzer fuzz_script "$seconds" common/fuzz/corpus 65536 1024

# Datagrams into the server's and the client's reassembly and entity managers.
run_fuzzer fuzz_net_receive 25 engine/core/fuzz/corpus 65536 1024
# The entity text block: parse, create, bind and fire.
run_fuzzer fuzz_entity_text 15 engine/core/fuzz/corpus_entity_text 4096 1024
# Received messages: sections A and B on a server and on a client.
run_fuzzer fuzz_entity_messages 15 engine/core/fuzz/corpus_entity_messages 20000 1024
# Shape files (.phys); each input is written as fuzz.phys in the scratch root.
run_fuzzer fuzz_phys_file 15 engine/physics/fuzz/corpus 16384 1024

# Material files (.m) read into their records.
run_fuzzer fuzz_material 15 mesh/fuzz/corpus 8192 1024
# Model files (.mdl) read, checked and written back.
run_fuzzer fuzz_mdl 15 mesh/fuzz/corpus_mdl 65536 1024

# Map files parsed, their entities created, registered and spawned.
run_fuzzer fuzz_map_load 20 game/maps 65536 1024

# Image files of every format through the texture loaders' decoder.
run_fuzzer fuzz_image 25 platform/d3d9/fuzz/corpus 4096 1024
# Sky cube faces from image levels and raw face files.
run_fuzzer fuzz_sky_face 10 engine/render/fuzz/corpus 16384 1024
# The terrain's bitmap and height-file readers.
run_fuzzer fuzz_terrain_files 10 engine/render/fuzz/corpus_terrain 16384 1024
# Ogg Vorbis music through the music stream's reader, and the wave files of
# a wave bank (WAV and Ogg Vorbis). Allocation stacks are unwound the slow
# way, through vorbisfile's frames, so that its suppressed leak is told
# apart from ours.
ogg_options=fast_unwind_on_malloc=0
FUZZ_ASAN_OPTIONS=$ogg_options run_fuzzer fuzz_ogg_stream 15 engine/audio/fuzz/corpus 16384 1024
FUZZ_ASAN_OPTIONS=$ogg_options run_fuzzer fuzz_wave_file 15 platform/xaudio/fuzz/corpus_wave 16384 1024
# The bank texts: global settings, wave bank, sound bank.
run_fuzzer fuzz_sound_banks 15 game/engine/audio 16384 1024
# GUI style scripts through the style loader, evaluated and painted.
run_fuzzer fuzz_gui_style 15 game/engine/gui/skrypty 65536 1024

# Films: the video layer's reader on memory; the seed is a small film made
# by our own tool.
if ! { cmake --build build-fuzz --target mkfilm -j "${JOBS:-$(nproc)}" >build-fuzz/build-mkfilm.txt 2>&1 &&
  mkdir -p build-fuzz/seeds/fuzz_film &&
  build-fuzz/bin/mkfilm build-fuzz/seeds/fuzz_film/small.avi 32 32 1 >>build-fuzz/build-mkfilm.txt 2>&1; }; then
  echo "fuzz: the seed film of fuzz_film could not be made:"
  tail -n 40 build-fuzz/build-mkfilm.txt
  exit 1
fi
run_fuzzer fuzz_film 15 build-fuzz/seeds/fuzz_film 65536 1024
