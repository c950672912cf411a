#!/usr/bin/env bash
# Lays out an install tree: bin/ with the given controller, cfg/ with the
# shipped configuration files it does not hold yet, log/ and dat/.
# Usage: layout.sh <built sco> <tree>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sco="$1"
tree="$2"
mkdir -p "$tree/bin" "$tree/cfg" "$tree/log" "$tree/dat"
# A tree that already holds this very controller (a test's hard link) keeps it.
[ "$sco" -ef "$tree/bin/sco" ] || cp "$sco" "$tree/bin/sco"
if [ -d "$root/install/cfg" ]; then
  for f in "$root"/install/cfg/*; do
    [ -e "$tree/cfg/$(basename "$f")" ] || cp "$f" "$tree/cfg/"
  done
fi
