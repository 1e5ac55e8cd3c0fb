#!/usr/bin/env bash
# A private one-node Slurm cluster for the tests: munged, slurmctld and
# slurmd with every file under DIR, talking over 127.0.0.1 only.
#
#   scripts/slurm-cluster.sh start DIR    install when missing, configure, start
#   scripts/slurm-cluster.sh stop DIR     cancel every job, stop the daemons
#   scripts/slurm-cluster.sh status DIR   exit 0 when all three daemons run
#   scripts/slurm-cluster.sh install      only install the packages when missing
#
# Client commands reach it with SLURM_CONF=DIR/slurm.conf. Starting a running
# cluster and stopping a stopped one do nothing. ENGINECYCLE_SLURM_CPUS sets
# the node's CPU count (default: the processors of this machine).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# The daemons live in /usr/sbin, which a user's PATH often lacks.
export PATH=$PATH:/usr/sbin:/sbin

usage() { echo "usage: $0 start|stop|status DIR, or $0 install" >&2; exit 2; }
action=${1:-}
if [[ $action == install ]]; then
  (($# == 1)) || usage
  set -- install /nonexistent
else
  (($# == 2)) || usage
fi
[[ $action != start ]] || mkdir -p "$2"
dir=$(cd "$2" 2>/dev/null && pwd || echo "$2")
conf=$dir/slurm.conf
node=ecnode
export SLURM_CONF=$conf

# The post-install scripts of the packages start their services through
# invoke-rc.d; a policy-rc.d that exits 101 forbids that. One of our own is
# put in place for the install only, and whatever was there is put back.
install_packages() {
  local pkgs=(slurmctld slurmd slurm-client munge) missing=0 pkg
  for pkg in "${pkgs[@]}"; do dpkg -s "$pkg" >/dev/null 2>&1 || missing=1; done
  ((missing)) || return 0
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
  local policy=/usr/sbin/policy-rc.d saved="" rc=0
  # An existing policy that already forbids starting services stays as it is.
  if [[ -x $policy ]]; then "$policy" munge start >/dev/null 2>&1 || rc=$?; fi
  if ((rc != 101)); then
    if [[ -e $policy || -L $policy ]]; then
      saved=$(mktemp -u "$policy.enginecycle-saved.XXXXXX")
      $SUDO mv -f "$policy" "$saved"
    fi
    # Put back on any exit, an interrupted install included.
    trap 'restore_policy "'"$saved"'"' EXIT
    printf '#!/bin/sh\n# Installing the test cluster packages: start no services.\nexit 101\n' |
      $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
  fi
  "$here/deps.sh" "${pkgs[@]}"
  if ((rc != 101)); then
    restore_policy "$saved"
    trap - EXIT
  fi
}

restore_policy() {  # restore_policy SAVED: ours removed, the saved one (if any) back
  local policy=/usr/sbin/policy-rc.d
  $SUDO rm -f "$policy"
  if [[ -n $1 && -e $1 ]]; then $SUDO mv -f "$1" "$policy"; fi
}

# The pid in FILE when that process runs (not a zombie) and is named NAME.
live_pid() {  # live_pid FILE NAME
  local pid
  [[ -s $1 ]] || return 1
  pid=$(<"$1")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  [[ -r /proc/$pid/comm && $(</proc/"$pid"/comm) == "$2" ]] || return 1
  # A daemon killed outright may linger as a zombie until init reaps it.
  local stat
  stat=$(<"/proc/$pid/stat") || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z ]] || return 1
  echo "$pid"
}

running() {  # running NAME PIDFILE
  live_pid "$2" "$1" >/dev/null
}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

write_config() {
  local cpus=${ENGINECYCLE_SLURM_CPUS:-$(nproc)} user
  user=$(id -un)
  local ctld_port slurmd_port
  ctld_port=$(free_port)
  slurmd_port=$(free_port)
  while [[ $slurmd_port == "$ctld_port" ]]; do slurmd_port=$(free_port); done
  cat >"$conf" <<EOF
# A private one-node cluster: every file under $dir, 127.0.0.1 only.
ClusterName=enginecycle
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/socket/munge.socket,cred_expire=10
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MailProg=/bin/true
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=600
KillWait=5
MaxArraySize=1001
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$node CPUs=$cpus State=UNKNOWN
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
}

start_munge() {
  running munged "$dir/munge/munged.pid" && return 0
  mkdir -p "$dir/munge/socket"
  chmod 0711 "$dir/munge"
  chmod 0711 "$dir/munge/socket"
  if [[ ! -s $dir/munge/munge.key ]]; then
    rm -f "$dir/munge/munge.key"
    mungekey -c -k "$dir/munge/munge.key"
  fi
  chmod 0600 "$dir/munge/munge.key"
  munged --key-file "$dir/munge/munge.key" --socket "$dir/munge/socket/munge.socket" \
         --pid-file "$dir/munge/munged.pid" --log-file "$dir/munge/munged.log" \
         --seed-file "$dir/munge/munged.seed"
}

start() {
  install_packages
  if running munged "$dir/munge/munged.pid" && running slurmctld "$dir/slurmctld.pid" &&
     running slurmd "$dir/slurmd.pid"; then
    echo "slurm-cluster: already running ($conf)"
    return 0
  fi
  # Part of a cluster left behind: start afresh.
  stop_daemons
  mkdir -p "$dir/state" "$dir/spool/$node"
  write_config
  start_munge
  # A fresh start: no job of an earlier run comes back.
  slurmctld -f "$conf" -c -i
  slurmd -f "$conf" -N "$node"
  local i
  for ((i = 0; i < 300; ++i)); do
    if sinfo -h -o %t 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then
      echo "slurm-cluster: running ($conf)"
      return 0
    fi
    sleep 0.1
  done
  echo "slurm-cluster: the node did not come up within 30 s; logs in $dir" >&2
  sinfo >&2 || true
  tail -n 20 "$dir/slurmctld.log" "$dir/slurmd.log" >&2 || true
  return 1
}

gone() {  # gone PID: the process has ended (a zombie has)
  local stat
  stat=$(<"/proc/$1/stat") 2>/dev/null || return 0
  stat=${stat##*) }
  [[ ${stat:0:1} == Z ]]
}

# Signals the daemons (NAME PIDFILE pairs) together and waits up to 10 s for
# them to end; one that does not is killed.
stop_daemons_of() {
  local pids=() names=() pid i k
  while (($#)); do
    if pid=$(live_pid "$2" "$1"); then
      kill -TERM "$pid" 2>/dev/null || true
      pids+=("$pid")
      names+=("$1")
    fi
    rm -f "$2"
    shift 2
  done
  for ((k = 0; k < ${#pids[@]}; ++k)); do
    for ((i = 0; i < 100; ++i)); do
      gone "${pids[k]}" && break
      sleep 0.1
    done
    if ! gone "${pids[k]}"; then
      echo "slurm-cluster: ${names[k]} (${pids[k]}) did not stop; killing it" >&2
      kill -KILL "${pids[k]}" 2>/dev/null || true
    fi
  done
}

# Cancels every job and waits (up to 30 s) until none is left running: job
# steps outlive slurmd.
cancel_jobs() {
  running slurmctld "$dir/slurmctld.pid" || return 0
  scancel --full --user="$(id -un)" 2>/dev/null || true
  local i
  for ((i = 0; i < 300; ++i)); do
    [[ -z $(squeue -h -t RUNNING,COMPLETING,CONFIGURING -o %A 2>/dev/null) ]] && return 0
    sleep 0.1
  done
  echo "slurm-cluster: jobs still running after 30 s" >&2
}

stop_daemons() {
  cancel_jobs
  # The jobs are gone: both Slurm daemons at once, then munged they talk to.
  stop_daemons_of slurmd "$dir/slurmd.pid" slurmctld "$dir/slurmctld.pid"
  stop_daemons_of munged "$dir/munge/munged.pid"
}

status() {
  local name file rc=0
  for name in munged slurmctld slurmd; do
    case $name in munged) file=$dir/munge/munged.pid ;; *) file=$dir/$name.pid ;; esac
    if running "$name" "$file"; then echo "$name: running ($(<"$file"))"; else echo "$name: not running"; rc=1; fi
  done
  return "$rc"
}

case $action in
  install) install_packages ;;
  start) start ;;
  stop)
    if running slurmctld "$dir/slurmctld.pid" || running slurmd "$dir/slurmd.pid" ||
       running munged "$dir/munge/munged.pid"; then
      stop_daemons
      echo "slurm-cluster: stopped"
    else
      echo "slurm-cluster: not running"
    fi
    ;;
  status) status ;;
  *) usage ;;
esac
