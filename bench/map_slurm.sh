#!/usr/bin/env bash
# The map through Slurm against the local pool, on a private one-node
# cluster of N CPUs (scripts/slurm-cluster.sh, started and stopped here):
#   - submit-to-first-result latency: from the map's start to the first
#     record in OUT/points (and that less the run's own time);
#   - throughput, points per second per CPU, of the same map run locally at
#     -j N and as a job array of 1-CPU tasks on the N-CPU node (goal: at
#     least 0.9 of local), both writing the same map.csv;
#   - the per-run overhead of a process, as each map reports it.
# Usage: bench/map_slurm.sh [N] [MAP OPTIONS...]   (after a build in build/)
# A benchmark, not a test: the figures depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tool=${ENGINECYCLE_TOOL:-$root/build/enginecycle}
cpus=${1:-4}
shift || true
if (($# == 0)); then set -- --speeds 1000:2200:50 --fuel 20:140:10; fi
work=$(mktemp -d)
chmod 0711 "$work"  # munged wants its socket reachable by everyone
cluster=$work/cluster
trap 'scripts/slurm-cluster.sh stop "$cluster" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
ENGINECYCLE_SLURM_CPUS=$cpus scripts/slurm-cluster.sh start "$cluster" >/dev/null
export SLURM_CONF=$cluster/slurm.conf
cd "$work"

now() { date +%s.%N; }

start=$(now)
"$tool" map "$@" --dir "$root/examples" -j "$cpus" --out local >local.txt || true
local_end=$(now)

# The Slurm map in the background; the first record's time by polling.
slurm_start=$(now)
"$tool" map "$@" --dir "$root/examples" --scheduler slurm --out slurm >slurm.txt 2>slurm.err &
map_pid=$!
first=""
while kill -0 "$map_pid" 2>/dev/null; do
  if [[ -z $first ]] && compgen -G "slurm/points/*.run" >/dev/null; then first=$(now); fi
  sleep 0.01
done
wait "$map_pid" || true
slurm_end=$(now)
[[ -n $first ]] || first=$slurm_end

cmp -s local/map.csv slurm/map.csv || { echo "map.csv differs between the local pool and Slurm" >&2; exit 1; }
echo "local -j $cpus:  $(sed -n 1p local.txt)"
echo "               $(sed -n 2p local.txt)"
echo "slurm:         $(sed -n 1p slurm.txt)"
echo "               $(sed -n 2p slurm.txt)"
echo "               $(grep '^slurm: job' slurm.txt)"
/usr/bin/python3 - "$start" "$local_end" "$slurm_start" "$first" "$slurm_end" "$cpus" slurm/points <<'PY'
import glob, os, sys
start, local_end, slurm_start, first, slurm_end = map(float, sys.argv[1:6])
cpus, points = int(sys.argv[6]), sys.argv[7]
records = sorted(glob.glob(points + "/*.run"), key=os.path.getmtime)
runs = len(records)
first_run_s = 0.0
for line in open(records[0]):
    if line.startswith("elapsed "):
        first_run_s = float(line.split()[1])
rows = sum(1 for _ in open("local/map.csv")) - 1
local_s, slurm_s = local_end - start, slurm_end - slurm_start
local_tp, slurm_tp = rows / local_s / cpus, rows / slurm_s / cpus
print(f"points {rows}, runs {runs}, CPUs {cpus}")
print(f"submit to first record: {first - slurm_start:.2f} s, of it {first - slurm_start - first_run_s:.2f} s before "
      f"its run started (submission, scheduling, task start)")
print(f"local: {local_s:.2f} s, {local_tp:.3f} points/s/CPU; slurm: {slurm_s:.2f} s, {slurm_tp:.3f} points/s/CPU; "
      f"slurm/local {slurm_tp / local_tp:.2f} (goal 0.9)")
PY
