#!/usr/bin/env bash
# The map through Slurm against the local pool, on a private one-node
# cluster of N CPUs (scripts/slurm-cluster.sh, started and stopped here):
#   - submit-to-first-result latency: from the map's start to the first
#     record in OUT/points (and that less the run's own time);
#   - throughput, points per second per CPU, of the same map run locally at
#     -j N and as a job array of 1-CPU tasks on the N-CPU node (goal: at
#     least 0.9 of local), both writing the same map.csv;
#   - the share of the N CPUs busy with runs (the runs' time over N x wall
#     time), which other load on the machine disturbs less;
#   - the per-run overhead of a process, as each map reports it.
# The Slurm map runs twice: with the default chunks (1-CPU tasks of at
# least 50 runs) and with tasks of N CPUs (--cpus-per-task N).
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
trap '"$root/scripts/slurm-cluster.sh" stop "$cluster" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
ENGINECYCLE_SLURM_CPUS=$cpus scripts/slurm-cluster.sh start "$cluster" >/dev/null
export SLURM_CONF=$cluster/slurm.conf
cd "$work"

now() { date +%s.%N; }

map_args=("$@")
start=$(now)
"$tool" map "$@" --dir "$root/examples" -j "$cpus" --out local >local.txt || true
local_s=$(/usr/bin/python3 -c "print(round($(now) - $start, 2))")

# slurm_map NAME SLURM OPTIONS...: the Slurm map into NAME in the background,
# the first record's time by polling; prints START FIRST END.
slurm_map() {
  local name=$1 start first="" end pid
  shift
  start=$(now)
  "$tool" map "${map_args[@]}" --dir "$root/examples" --scheduler slurm --out "$name" "$@" >"$name.txt" 2>"$name.err" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [[ -z $first ]] && compgen -G "$name/points/*.run" >/dev/null; then first=$(now); fi
    sleep 0.01
  done
  wait "$pid" || true
  end=$(now)
  cmp -s local/map.csv "$name/map.csv" || { echo "map.csv differs between the local pool and $name" >&2; exit 1; }
  echo "$start ${first:-$end} $end"
}

report() {  # report NAME START FIRST END
  echo "$1:"
  sed -n '1,2p' "$1.txt" | sed 's/^/  /'
  grep '^slurm: job' "$1.txt" | sed 's/^/  /'
  /usr/bin/python3 - "$1" "$2" "$3" "$4" "$local_s" "$cpus" <<'PY'
import glob, os, sys
name = sys.argv[1]
start, first, end, local_s = map(float, sys.argv[2:6])
cpus = int(sys.argv[6])
def elapsed(record):
    for line in open(record):
        if line.startswith("elapsed "):
            return float(line.split()[1])
    return 0.0
records = sorted(glob.glob(name + "/points/*.run"), key=os.path.getmtime)
first_run_s = elapsed(records[0])
# Busy share of the N CPUs: the runs' own time over N x wall time, which a
# machine loaded by other work slows less than the runs themselves.
busy = sum(map(elapsed, records)) / (cpus * (end - start))
local_busy = sum(map(elapsed, glob.glob("local/points/*.run"))) / (cpus * local_s)
rows = sum(1 for _ in open(name + "/map.csv")) - 1
slurm_s = end - start
local_tp, slurm_tp = rows / local_s / cpus, rows / slurm_s / cpus
print(f"  submit to first record: {first - start:.2f} s, of it {first - start - first_run_s:.2f} s before its run "
      f"started (submission, scheduling, task start)")
print(f"  {rows} points, {len(records)} runs in {slurm_s:.2f} s: {slurm_tp:.3f} points/s/CPU, "
      f"{slurm_tp / local_tp:.2f} of local (goal 0.9)")
print(f"  CPUs busy with runs: {busy:.2f}, local {local_busy:.2f}: {busy / local_busy:.2f} of local")
PY
}

echo "local -j $cpus: $local_s s"
sed -n '1,2p' local.txt | sed 's/^/  /'
# The default chunks (1-CPU tasks of at least 50 runs, at most one per CPU of
# the node), then tasks of N CPUs each (the pool at -j N in each).
times=$(slurm_map chunked)
read -r s f e <<<"$times"
report chunked "$s" "$f" "$e"
times=$(slurm_map cpus-per-task --cpus-per-task "$cpus")
read -r s f e <<<"$times"
report cpus-per-task "$s" "$f" "$e"
