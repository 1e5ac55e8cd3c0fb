#!/usr/bin/env bash
# Builds the library and the tool (nothing else) and runs the main job:
# with no arguments `enginecycle simulate --out out`, which writes its
# traces and plots to out/ in the checkout; with arguments, the tool with
# those arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake g++ make libgtest-dev gnuplot-nox
cmake --preset release >/dev/null
cmake --build --preset release --target enginecycle_tool -j "$(nproc)"
if (($# == 0)); then set -- simulate --out out; fi
exec build/enginecycle "$@"
