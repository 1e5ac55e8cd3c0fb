#!/bin/sh
# Draws docs/compressor_map.svg for docs/engine-model.md: the default engine's
# measured compressor map (engines/default/komdat.dat, speed lines labelled,
# efficiency contours from etadat.dat), the prepared lines the library
# reads, and the operating point of the default engine at its calibration
# point, cycle by cycle, the settled one marked. Needs a build (build/enginecycle) and
# gnuplot (Debian's gnuplot-nox, scripts/deps.sh).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$root/build/enginecycle" simulate --dir "$root/engines/default" --out "$out" >/dev/null
mkdir -p "$root/docs"
cp "$out/compressor_map.svg" "$root/docs/compressor_map.svg"
echo "wrote $root/docs/compressor_map.svg"
