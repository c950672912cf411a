#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers) and runs each of them. Every
# benchmark measures its own baseline in the same run and prints the ratio.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${SCO_BENCH_BUILD_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCO_TESTS=OFF -DSCO_BENCH=ON
cmake --build "$build" -j "$(nproc)"
status=0
for exe in "$build"/bench/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  (cd "$build/bench" && "$exe" "$@") || status=1
done
exit $status
