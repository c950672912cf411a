#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${SCO_TEST_BUILD_DIR:-$root/build-test}"
# SCO_BUILD_JOBS and SCO_CTEST_JOBS set the parallel build and test jobs.
jobs="${SCO_BUILD_JOBS:-$(nproc)}"
ctest_jobs="${SCO_CTEST_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCO_SANITIZE=ON -DSCO_TESTS=ON -DSCO_BENCH=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure -j "$ctest_jobs" --timeout 300
