#!/usr/bin/env bash
# Builds the library and runs every test: the Linux suite (with the install
# and host checks), the Python package's tests, the same suite and the
# hostile-input sweep under AddressSanitizer and UBSan, then the 32- and
# 64-bit Windows DLLs, each with its suite under Wine, the agreement check
# and the install check. Every suite runs, whatever the one before it did;
# the last line sums the tests of all of them, `N passed, N failed`, with
# the suites that failed named, and the exit status is 0 only when none did.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake g++ make libgtest-dev libbenchmark-dev pkg-config gnuplot-nox
scripts/deps.sh python3-numpy python3-pytest python3-dev pybind11-dev python3-matplotlib
# The map's Slurm tests run on a private one-node cluster, which ctest
# starts before them and stops after them (fixture SlurmCluster); stopped
# here too should the run end early.
scripts/slurm-cluster.sh install
trap 'scripts/slurm-cluster.sh stop build/tests/map/slurm/cluster >/dev/null 2>&1 || true' EXIT

# The suites, one function each.
suite_linux() {
  cmake --preset release && cmake --build --preset release -j "$(nproc)" && ctest --preset release -j "$(nproc)"
}
# pytest's status 5 (no tests collected) fails too.
suite_python() {
  local rc=0
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python || rc=$?
  ((rc != 5)) || echo "pytest collected no tests" >&2
  return "$rc"
}
suite_sanitizer() { scripts/sanitize.sh; }
suite_windows() { scripts/windows.sh; }

passed=0 failed=0 failed_suites=()

# Adds the test counts of a suite's log: ctest's "N tests failed out of M"
# lines (a suite may run ctest several times) and pytest's "N passed, N
# failed" line.
count_tests() {
  local log=$1 line n m
  while IFS= read -r line; do
    [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]] || continue
    n=${BASH_REMATCH[1]} m=${BASH_REMATCH[2]}
    passed=$((passed + m - n)) failed=$((failed + n))
  done <"$log"
  line=$(grep -E '^=*\s*[0-9]+ (passed|failed|error)' "$log" | tail -n 1 || true)
  if [[ $line =~ ([0-9]+)\ passed ]]; then passed=$((passed + BASH_REMATCH[1])); fi
  if [[ $line =~ ([0-9]+)\ failed ]]; then failed=$((failed + BASH_REMATCH[1])); fi
  if [[ $line =~ ([0-9]+)\ errors? ]]; then failed=$((failed + BASH_REMATCH[1])); fi
}

# Runs suite NAME (the function suite_NAME), its output shown as it comes
# and kept for the counts. A suite that fails without a failed test
# counted (its build broke, a check outside the tests failed) counts as one
# failure, so that a failing run never ends "0 failed".
run_suite() {
  local name=$1 log rc=0 before=$failed
  log=$(mktemp)
  "suite_$name" 2>&1 | tee "$log" || rc=$?
  count_tests "$log"
  rm -f "$log"
  if ((rc != 0)); then
    failed_suites+=("$name")
    ((failed > before)) || failed=$((failed + 1))
  fi
}

run_suite linux
run_suite python
run_suite sanitizer
run_suite windows

if ((${#failed_suites[@]})); then
  echo "failed suites: ${failed_suites[*]}"
fi
echo "$passed passed, $failed failed"
((${#failed_suites[@]} == 0))
