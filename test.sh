#!/usr/bin/env bash
# Set up, build and run the whole test suite. With CI set, the suite runs a
# second time in a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# and every fuzz target runs for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"
jobs=${JOBS:-$(nproc)}

# The benchmarks are built (not run) with the suite, so that one that no
# longer compiles is caught here.
tools/setup.sh build -DENGINE_BENCH=ON
ctest --test-dir build --output-on-failure -j "$jobs"

if [ -n "${CI:-}" ]; then
  echo "== sanitizer build (ASan + UBSan) =="
  tools/setup.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

  if [ -x tools/fuzz.sh ]; then
    echo "== fuzzing =="
    tools/fuzz.sh 60
  fi
fi
