#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
# SCO_TSAN=1 runs the same suite under ThreadSanitizer instead, in a build
# folder of its own (the two sanitizer sets exclude each other).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
# SCO_BUILD_JOBS and SCO_CTEST_JOBS set the parallel build and test jobs.
jobs="${SCO_BUILD_JOBS:-$(nproc)}"
ctest_jobs="${SCO_CTEST_JOBS:-$(nproc)}"
if [ "${SCO_TSAN:-0}" = 1 ]; then
  build="${SCO_TEST_BUILD_DIR:-$root/build-tsan}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCO_TSAN=ON -DSCO_TESTS=ON
  # A report fails the test that made it; the controllers that the
  # end-to-end tests start inherit the options.
  # Options given by the caller come last and win; the suppressions stay.
  export TSAN_OPTIONS="halt_on_error=1:suppressions=$root/scripts/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
else
  build="${SCO_TEST_BUILD_DIR:-$root/build-test}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCO_SANITIZE=ON -DSCO_TESTS=ON -DSCO_BENCH=ON
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$ctest_jobs" --timeout 300
