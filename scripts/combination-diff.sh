#!/usr/bin/env bash
# Builds at Release and compares the combination search with the exhaustive
# search on many random baskets: bash scripts/combination-diff.sh [baskets] [first seed] [threads]
# (10,000,000 baskets from seed 1 on 4 threads unless given).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SCO_RELEASE_BUILD_DIR:-$root/build-release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCO_TESTS=ON > /dev/null
cmake --build "$build" -j "${SCO_BUILD_JOBS:-$(nproc)}" --target LibFlowLogicTest
SCO_DIFF_BASKETS="${1:-10000000}" SCO_DIFF_SEED="${2:-1}" SCO_DIFF_THREADS="${3:-4}" \
  "$build/LibFlowLogic/LibFlowLogicTest" --gtest_filter='CombinationSearchDifferentialTest.RandomBasketsOnEveryEdge'
