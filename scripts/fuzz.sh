#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for the given time.
#   bash scripts/fuzz.sh SECONDS all|TARGET...
# Each target starts from its seed corpus in the repository and keeps what it
# finds in build-fuzz/corpus/TARGET; a crash, leak or out-of-memory stop
# leaves its input in build-fuzz/artifacts/ and makes the script fail, and so
# does memory that keeps growing after the first third of the run.
# FUZZ_JOBS targets run at once (1 by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 2 ]; then
  echo "usage: $0 SECONDS all|TARGET..." >&2
  exit 2
fi
seconds="$1"
shift
bash "$root/scripts/setup.sh"
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-dev 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-dev </dev/null
fi
build="${SCO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCO_FUZZ=ON -DSCO_TESTS=OFF >/dev/null
list="$build/fuzz-targets.txt"
if [ "$1" = all ]; then
  targets=$(cut -d' ' -f1 "$list")
else
  targets="$*"
fi
for t in $targets; do
  grep -q "^$t " "$list" || { echo "no fuzz target $t (see $list)" >&2; exit 2; }
done
# shellcheck disable=SC2086
cmake --build "$build" -j "${SCO_BUILD_JOBS:-$(nproc)}" --target $targets

# The sanitizer's own caches would hide the harness in the memory figures:
# a smaller quarantine (still enough for a use after a recent free) and
# shorter allocation stacks keep them small and quickly full. Leaks are still
# reported. Options given by the caller come last and win.
export ASAN_OPTIONS="quarantine_size_mb=32:malloc_context_size=10:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# Resident memory of the process in MB, empty once it has ended.
rss_mb() {
  awk '/^VmRSS:/ {print int($2 / 1024)}' "/proc/$1/status" 2>/dev/null || true
}

run_one() {
  local name="$1" program="$2" seeds="$3"
  shift 3
  local options="$*"
  local log="$build/$name.log"
  mkdir -p "$build/corpus/$name" "$build/artifacts"
  # Seeds are read, never written: new inputs go to the build folder's corpus.
  # A target's own options (its CMake OPTIONS) come last and win, such as a
  # lower limit on one allocation or a longer input.
  # shellcheck disable=SC2086
  "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" $options \
      "$build/corpus/$name" "$seeds" >"$log" 2>&1 &
  local pid=$! started=$SECONDS third_at=$((seconds / 3)) now rss_third="" rss_end=""
  # The resident memory now, not libFuzzer's "rss:" (its peak so far): read
  # at a third of the run, once the corpus, the caches and the sanitizer's
  # quarantine have filled, and then until the end of the fuzzing (not the
  # leak check at exit).
  while kill -0 "$pid" 2>/dev/null; do
    sleep 2
    now="$(rss_mb "$pid")"
    [ -n "$now" ] && [ $((SECONDS - started)) -lt "$seconds" ] || continue
    [ -n "$rss_third" ] || [ $((SECONDS - started)) -lt "$third_at" ] || rss_third="$now"
    rss_end="$now"
  done
  local rc=0
  wait "$pid" || rc=$?
  local cov runs speed peak
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
  runs="$(awk '/stat::number_of_executed_units:/ {print $2}' "$log")"
  speed="$(awk '/stat::average_exec_per_sec:/ {print $2}' "$log")"
  peak="$(awk '/stat::peak_rss_mb:/ {print $2}' "$log")"
  local figures="cov ${cov:-?}, ${runs:-?} runs, ${speed:-?} exec/s, rss ${rss_third:-?} MB at a third, ${rss_end:-?} MB at the end, peak ${peak:-?} MB"
  if [ "$rc" -ne 0 ]; then
    echo "$name: FAILED ($figures), see $log"
    return 1
  fi
  # A harness that keeps something of every input grows by its run count:
  # after warm-up, more than a quarter and more than 64 MB on top is a leak
  # that the leak check cannot see (memory still referenced), while new
  # corpus entries and allocator noise stay well below both.
  if [ -n "$rss_third" ] && [ -n "$rss_end" ] &&
     [ $((rss_end - rss_third)) -gt 64 ] && [ $((rss_end * 4)) -gt $((rss_third * 5)) ]; then
    echo "$name: FAILED, memory grew after warm-up ($figures), see $log"
    return 1
  fi
  echo "$name: ok, $figures"
}
export -f run_one rss_mb
export build seconds
status=0
for t in $targets; do
  grep "^$t " "$list"
done | xargs -P "${FUZZ_JOBS:-1}" -L 1 bash -c 'run_one "$@"' _ || status=1
exit $status
