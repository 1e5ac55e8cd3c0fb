#!/usr/bin/env bash
# Builds the library and runs every test: the Linux suite (with the install
# and host checks), the same suite and the hostile-input sweep under
# AddressSanitizer and UBSan, then the 32- and 64-bit Windows DLLs, each
# with its suite under Wine, the agreement check and the install check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake g++ make libgtest-dev libbenchmark-dev pkg-config gnuplot-nox
scripts/deps.sh python3-numpy python3-pytest python3-dev pybind11-dev python3-matplotlib
# The map's Slurm tests run on a private one-node cluster, which ctest
# starts before them and stops after them (fixture SlurmCluster); stopped
# here too should the run end early.
scripts/slurm-cluster.sh install
trap 'scripts/slurm-cluster.sh stop build/tests/map/slurm/cluster >/dev/null 2>&1 || true' EXIT
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset release -j "$(nproc)"
# The Python package's tests; pytest's status 5 (no tests collected) fails too.
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python || { rc=$?; ((rc != 5)) || echo "pytest collected no tests" >&2; exit "$rc"; }
scripts/sanitize.sh
scripts/windows.sh
