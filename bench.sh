#!/usr/bin/env bash
# Build and run the benchmarks under bench/ (not part of the tests).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BENCH=ON
for b in build-bench/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b") =="
  (cd build-bench && "../$b" "$@")
done
