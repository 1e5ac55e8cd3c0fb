#!/usr/bin/env bash
# Builds the library and runs every test: the Linux suite, the same suite
# and the hostile-input sweep under AddressSanitizer and UBSan, then the
# 32-bit Windows DLL and its suite under Wine with the agreement check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake g++ make libgtest-dev libbenchmark-dev gnuplot-nox
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/sanitize.sh
scripts/windows.sh
