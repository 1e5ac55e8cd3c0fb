#!/usr/bin/env bash
# Builds the library and the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ (preset sanitize) and runs
# every test there, the hostile-input sweep at its full count included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake g++ make libgtest-dev
cmake --preset sanitize -DENGINECYCLE_SWEEP_VECTORS="${ENGINECYCLE_SWEEP_VECTORS:-100000}"
cmake --build --preset sanitize -j "$(nproc)"
# Instrumented frames are several times larger: the standard regex engine
# that some tests use recurses once per character matched, which outgrows
# the usual 8 MB stack under AddressSanitizer.
ulimit -s 262144
# halt_on_error is implied by -fno-sanitize-recover; keep reports complete.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
ctest --preset sanitize -j "$(nproc)"
