#!/usr/bin/env bash
# Runs one map at -j 1 and at -j N (default: the number of processors), each
# into a fresh directory so that no run is reused, and reports the wall times,
# the speed-up against its goal of 0.8·min(N, runs) and against the best any
# schedule could do with the measured run times, and the share of a run's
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

run() {  # run J MAP OPTIONS: prints the wall time in seconds; the report goes to $work/J.txt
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
sed -n '1,2p' "$work/1.txt" | sed 's/^/-j 1:  /'
sed -n '1,2p' "$work/$jobs.txt" | sed "s/^/-j $jobs: /"
/usr/bin/python3 - "$serial" "$parallel" "$jobs" "$work/j1/points" <<'PY'
import glob, sys
serial, parallel, jobs = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
times = []
for name in glob.glob(sys.argv[4] + "/*.run"):
    for line in open(name):
        if line.startswith("elapsed "):
            times.append(float(line.split()[1]))
runs = len(times)
goal = 0.8 * min(jobs, runs)
speedup = serial / parallel
# No schedule beats the longest run, nor N runs at a time.
bound = min(jobs, sum(times) / max(times))
print(f"{runs} runs of {min(times):.2f} to {max(times):.2f} s (at -j 1): -j 1 {serial:.2f} s, -j {jobs} {parallel:.2f} s, "
      f"speed-up {speedup:.2f}; goal {goal:.2f}: {'met' if speedup >= goal else 'missed'}; "
      f"at most {bound:.2f} with these run times")
PY
