#!/usr/bin/env bash
# Builds the library and runs every test: the Linux suite (with the install
# and host checks), the same suite and the hostile-input sweep under
# AddressSanitizer and UBSan, then the 32- and 64-bit Windows DLLs, each
# with its suite under Wine, the agreement check and the install check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake g++ make libgtest-dev libbenchmark-dev pkg-config gnuplot-nox
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset release -j "$(nproc)"
scripts/sanitize.sh
scripts/windows.sh
