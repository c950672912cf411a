#!/usr/bin/env bash
# Installs what is missing, builds the controller, lays out an install tree
# outside the sources and runs it there in the foreground until Ctrl-C.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${SCO_BUILD_DIR:-$root/build}"
tree="${SCO_INSTALL_DIR:-$HOME/sco-station}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCO_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
bash "$root/scripts/layout.sh" "$build/main/sco" "$tree"
echo "Install tree: $tree (logs in $tree/log)"
cd "$tree/bin"
exec ./sco "$@"
