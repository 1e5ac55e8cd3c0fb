#!/usr/bin/env bash
# Checks that the library in build/ computes the same bits as the library
# built from a git revision (default HEAD, that is before the changes in the
# work tree): both run the fixed table of enginecycle_outputs, and the two
# texts must be identical. --grid adds the dense grids (about a million
# more calls, hashed per block).
#   bench/compare_outputs.sh [REV] [--grid]
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-HEAD}
grid=()
if [ "${2:-}" = --grid ]; then grid=(--grid); fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/src"
git archive "$rev" | tar -x -C "$tmp/src"
cmake -S "$tmp/src" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DENGINECYCLE_TESTS=OFF >/dev/null
cmake --build "$tmp/build" --target enginecycle -j "$(nproc)" >/dev/null
cmake --build build --target enginecycle enginecycle_outputs -j "$(nproc)" >/dev/null
build/enginecycle_outputs "$tmp/build/libenginecycle.so" "${grid[@]}" >"$tmp/before.txt"
build/enginecycle_outputs build/libenginecycle.so "${grid[@]}" >"$tmp/after.txt"
calls=$(grep -c ' #\|\*' "$tmp/after.txt" || true)
grid_calls=$(sed -n 's/^grid calls: //p' "$tmp/after.txt")
if [ -n "$grid_calls" ]; then calls="$calls calls and $grid_calls grid"; fi
if cmp -s "$tmp/before.txt" "$tmp/after.txt"; then
  echo "same bits as $rev: $calls calls, every output identical"
else
  echo "outputs differ from $rev:"
  diff "$tmp/before.txt" "$tmp/after.txt" | head -40
  exit 1
fi
