#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for the given time.
#   bash scripts/fuzz.sh SECONDS all|TARGET...
# Each target starts from its seed corpus in the repository and keeps what it
# finds in build-fuzz/corpus/TARGET; a crash, leak or out-of-memory stop
# leaves its input in build-fuzz/artifacts/ and makes the script fail.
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

run_one() {
  local name="$1" program="$2" seeds="$3"
  mkdir -p "$build/corpus/$name" "$build/artifacts"
  # Seeds are read, never written: new inputs go to the build folder's corpus.
  if "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
      "$build/corpus/$name" "$seeds" >"$build/$name.log" 2>&1; then
    echo "$name: ok, $(grep -o 'cov: [0-9]*' "$build/$name.log" | tail -1), $(awk '/stat::number_of_executed_units:/ {print $2}' "$build/$name.log") runs, peak $(awk '/stat::peak_rss_mb:/ {print $2}' "$build/$name.log") MB"
  else
    echo "$name: FAILED, see $build/$name.log"
    return 1
  fi
}
export -f run_one
export build seconds
status=0
for t in $targets; do
  grep "^$t " "$list"
done | xargs -P "${FUZZ_JOBS:-1}" -L 1 bash -c 'run_one "$@"' _ || status=1
exit $status
