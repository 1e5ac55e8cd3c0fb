#!/usr/bin/env bash
# Runs one map at -j 1 and at -j N (default: the number of processors), each
# into a fresh directory so that no run is reused, and reports the wall times,
# the speed-up against its goal of 0.8·min(N, runs), and the share of a run's
# time spent outside the simulation (starting and ending its process).
# Usage: bench/map_speedup.sh [N] [MAP OPTIONS...]   (after a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${ENGINECYCLE_TOOL:-build/enginecycle}
jobs=${1:-$(nproc)}
shift || true
if (($# == 0)); then set -- --speeds 1000:2200:200 --fuel 40:120:20; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # run J: prints the wall time in seconds; the report goes to $work/J.txt
  local j=$1 start end
  shift
  start=$(date +%s.%N)
  "$tool" map "$@" -j "$j" --out "$work/j$j" >"$work/$j.txt" || true
  end=$(date +%s.%N)
  /usr/bin/python3 -c "print($end - $start)"
}

serial=$(run 1 "$@")
parallel=$(run "$jobs" "$@")
cmp -s "$work/j1/map.csv" "$work/j$jobs/map.csv" || { echo "map.csv differs between -j 1 and -j $jobs" >&2; exit 1; }
runs=$(sed -n 's/^map: .*; \([0-9]*\) runs in .*/\1/p' "$work/1.txt")
sed -n '1,2p' "$work/1.txt" | sed 's/^/-j 1:  /'
sed -n '1,2p' "$work/$jobs.txt" | sed "s/^/-j $jobs: /"
/usr/bin/python3 - "$serial" "$parallel" "$jobs" "$runs" <<'EOF'
import sys
serial, parallel, jobs, runs = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
goal = 0.8 * min(jobs, runs)
speedup = serial / parallel
print(f"{runs} runs: -j 1 {serial:.2f} s, -j {jobs} {parallel:.2f} s, speed-up {speedup:.2f} "
      f"(goal {goal:.2f}: {'met' if speedup >= goal else 'missed'})")
EOF
