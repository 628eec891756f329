#!/usr/bin/env bash
# Runs the example workflow through a real SLURM cluster: a single-node
# cluster (munged, slurmctld, slurmd) started for this test alone, with its
# configuration, state and logs in a temporary folder, and workflow/run with
# the workflow's SLURM profile, as docs/cluster.md writes it. Then checks from the controller's own records that every
# job Snakemake submitted was allocated by SLURM and completed there, and
# that the workflow's outputs are there. Every daemon it started is stopped
# by its process id at the end, also when the test fails.
#
#   workflow/tests/slurm_cluster.sh BUILD_FOLDER
#
# BUILD_FOLDER holds orthograft/orthograft and protsieve/protsieve. Run as
# root (the daemons and the jobs run as root); installs what it needs.
# KEEP=1 keeps the temporary folder for a look at the logs.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_FOLDER" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
for prog in orthograft protsieve; do
  [ -x "$build/$prog/$prog" ] || { echo "$build/$prog/$prog: no such program" >&2; exit 2; }
done
[ "$(id -u)" = 0 ] || { echo "$0: run as root (it starts the cluster's daemons)" >&2; exit 2; }

start=$SECONDS
"$repo/scripts/deps.sh" slurm-wlm munge snakemake diamond-aligner python3-matplotlib python3-jsonschema
installed=$SECONDS

# The programs under test first; Debian's python3 (which has matplotlib)
# and the SLURM commands before anything else on the caller's PATH.
export PATH="$build/orthograft:$build/protsieve:/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
export USER=${USER:-$(id -un)}   # snakemake --slurm reads it
export HOME=${HOME:-/root}

tmp=$(mktemp -d /tmp/slurm-cluster.XXXXXX)
chmod 755 "$tmp"
export SLURM_CONF=$tmp/etc/slurm.conf

munged_pid= ctld_pid= slurmd_pid= snakemake_pid=
alive() {   # PID: the process runs (an exited child not yet waited for does not)
  local stat
  [ -n "$1" ] && stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }   # the state follows the command name in parentheses
  [ "${stat:0:1}" != Z ]
}

stop_cluster() {
  local status=$? pid i
  trap - EXIT INT TERM
  set +e   # stop everything, whatever fails on the way
  # Stopped by a signal while the workflow ran: SIGTERM makes snakemake
  # submit nothing more and wait for its jobs, which are cancelled here.
  alive "$snakemake_pid" && kill "$snakemake_pid" 2>/dev/null
  if alive "$ctld_pid"; then
    scancel --quiet $(squeue -h -o %i 2>/dev/null) 2>/dev/null || true
    for i in $(seq 75); do [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break; sleep 0.2; done
  fi
  if alive "$snakemake_pid"; then
    for i in $(seq 150); do alive "$snakemake_pid" || break; sleep 0.2; done
    alive "$snakemake_pid" && kill -KILL "$snakemake_pid" 2>/dev/null
    wait "$snakemake_pid" 2>/dev/null
  fi
  alive "$ctld_pid" && scontrol shutdown 2>/dev/null
  for pid in $ctld_pid $slurmd_pid; do
    for i in $(seq 50); do alive "$pid" || break; sleep 0.2; done
    if alive "$pid"; then kill "$pid" 2>/dev/null || true; sleep 1; fi
    alive "$pid" && kill -KILL "$pid" 2>/dev/null || true
  done
  if alive "$munged_pid"; then
    kill "$munged_pid" 2>/dev/null || true
    for i in $(seq 25); do alive "$munged_pid" || break; sleep 0.2; done
    alive "$munged_pid" && kill -KILL "$munged_pid" 2>/dev/null || true
  fi
  if [ "$status" != 0 ]; then
    for log in "$tmp"/log/slurmctld.log "$tmp"/log/slurmd.log; do
      [ -f "$log" ] && { echo "--- last lines of $log"; tail -n 20 "$log"; }
    done
  fi
  if [ "${KEEP:-0}" = 1 ] || [ "$status" != 0 ]; then
    echo "cluster folder kept: $tmp"
  else
    rm -rf "$tmp"
  fi
  exit "$status"
}
trap stop_cluster EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() { echo "FAIL: $*" >&2; exit 1; }

wait_for_file() {   # FILE SECONDS
  local i
  for i in $(seq $(( $2 * 10 ))); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}

# Two free TCP ports for the controller and the node daemon, so that the test
# cannot meet another SLURM on the machine.
read -r ctld_port slurmd_port < <(python3 - <<'EOF'
import socket
free = []
for port in range(16817, 17817):
    with socket.socket() as s:
        try:
            s.bind(("", port))
        except OSError:
            continue
    free.append(port)
    if len(free) == 2:
        break
print(*free)
EOF
)
[ -n "${slurmd_port:-}" ] || fail "no free TCP port for the cluster"

mkdir -p "$tmp"/{etc,munge,log,state,spool,run,work}
chmod 755 "$tmp/munge"   # munged refuses a socket folder others can write to

# munge: the cluster's authentication, with a key of its own.
if command -v mungekey >/dev/null; then
  mungekey --create --keyfile="$tmp/munge/munge.key"
else
  dd if=/dev/urandom of="$tmp/munge/munge.key" bs=1024 count=1 status=none
fi
chmod 600 "$tmp/munge/munge.key"
munged --key-file="$tmp/munge/munge.key" --socket="$tmp/munge/munge.socket" \
  --pid-file="$tmp/munge/munged.pid" --log-file="$tmp/munge/munged.log" \
  --seed-file="$tmp/munge/munged.seed"
wait_for_file "$tmp/munge/munged.pid" 10 || fail "munged did not start (see $tmp/munge/munged.log)"
munged_pid=$(cat "$tmp/munge/munged.pid")

# The node as slurmd sees it (CPUs, sockets, cores, memory).
node_line=$(slurmd -C | head -n 1)
node=$(sed -n 's/^NodeName=\([^ ]*\).*/\1/p' <<<"$node_line")
[ -n "$node" ] || fail "slurmd -C gave no node line: $node_line"

cat > "$SLURM_CONF" <<EOF
ClusterName=workflowtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/munge/munge.socket
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/run/slurmctld.pid
SlurmdPidFile=$tmp/run/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
# Process tracking and CPU binding without cgroups: the defaults need a
# cgroup hierarchy that slurmd may manage, which a container does not give.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
# Cores and memory are scheduled one by one (linear would give each job the
# whole node).
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
# Jobs waiting for a free core are looked at every few seconds, not 30.
SchedulerParameters=bf_interval=5
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
# Finished jobs stay visible to scontrol until the checks below are done.
MinJobAge=86400
$node_line NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -c
wait_for_file "$tmp/run/slurmctld.pid" 10 || fail "slurmctld did not start"
ctld_pid=$(cat "$tmp/run/slurmctld.pid")
slurmd
wait_for_file "$tmp/run/slurmd.pid" 10 || fail "slurmd did not start"
slurmd_pid=$(cat "$tmp/run/slurmd.pid")
for i in $(seq 300); do
  state=$(sinfo -h -n "$node" -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.1
done
[ "$state" = idle ] || fail "node $node is not idle after 30 s (state: ${state:-none})"
echo "== single-node SLURM cluster up: $node_line"

# The example collection and proteomes, copied: the workflow adds species
# to the collection, and the example names its files relative to the
# project folder ($tmp stands in for it).
mkdir "$tmp/examples"
cp -r "$repo/examples/collection" "$repo/examples/proteomes" "$tmp/examples/"
python3 "$repo/workflow/tests/slurm/workflow_config.py" "$repo/examples/workflow.yaml" \
  "$tmp" "$tmp/examples/collection" > "$tmp/workflow.yaml"

# The workflow sets every rule's threads and memory itself; the profile
# must not set them a second time.
! grep -q '^set-\(resources\|threads\):' "$repo/workflow/profiles/slurm/config.yaml" \
  || fail "the SLURM profile sets rule resources of its own"

# A request no node can meet is refused before the first job, one line per
# rule, instead of a job that stays pending for ever.
(cd "$tmp/work" && "$repo/workflow/run" "$tmp/workflow.yaml" --profile "$repo/workflow/profiles/slurm" \
  --config threads=4096 -n) > "$tmp/toolarge.log" 2>&1 \
  && fail "a search asking for 4096 threads was not refused"
grep -q '^workflow configuration: rule search: no node of the cluster can take a job that asks for 4096 threads' \
  "$tmp/toolarge.log" && ! grep -q 'Traceback\|^  File ' "$tmp/toolarge.log" \
  || { cat "$tmp/toolarge.log"; fail "no one-line refusal of the over-large request"; }
echo "== an over-large thread request is refused before the first job"

run_start=$SECONDS
# The command of docs/cluster.md, with the example's configuration. In the
# background, so that a signal to this script is handled at once (bash runs
# traps only between foreground commands); a SIGTERM to workflow/run stops
# Snakemake, which cancels its jobs.
(cd "$tmp/work" && exec "$repo/workflow/run" "$tmp/workflow.yaml" \
  --profile "$repo/workflow/profiles/slurm") > "$tmp/snakemake.log" 2>&1 &
snakemake_pid=$!
while alive "$snakemake_pid" && [ $(( SECONDS - run_start )) -lt 3600 ]; do sleep 1; done
alive "$snakemake_pid" && fail "the workflow did not finish within an hour"
status=0
wait "$snakemake_pid" || status=$?
snakemake_pid=
run_time=$(( SECONDS - run_start ))
if [ "$status" != 0 ]; then
  tail -n 60 "$tmp/snakemake.log"
  fail "snakemake exited with $status"
fi

# Jobs Snakemake submitted, by SLURM job id, against the jobs the controller
# allocated: the same set, each completed with exit code 0.
{ grep -o 'has been submitted with SLURM jobid [0-9]*' "$tmp/snakemake.log" || true; } \
  | awk '{print $NF}' | sort -n > "$tmp/submitted"
# The main scheduler logs "sched: Allocate JobId=N", the backfill scheduler
# "sched/backfill: _start_job: Started JobId=N".
{ grep -o 'sched: Allocate JobId=[0-9]*\|_start_job: Started JobId=[0-9]*' "$tmp/log/slurmctld.log" || true; } \
  | sed 's/.*=//' | sort -n > "$tmp/allocated"
submitted=$(wc -l < "$tmp/submitted")
allocated=$(wc -l < "$tmp/allocated")
[ "$submitted" -gt 0 ] || fail "snakemake submitted no job to SLURM"
cmp -s "$tmp/submitted" "$tmp/allocated" \
  || fail "snakemake submitted $submitted jobs, SLURM allocated $allocated: $(diff "$tmp/submitted" "$tmp/allocated" | tr '\n' ' ')"
while read -r id; do
  record=$(scontrol show job "$id")
  grep -q 'JobState=COMPLETED' <<<"$record" && grep -q 'ExitCode=0:0' <<<"$record" \
    || fail "SLURM job $id: $(grep -o 'JobState=[^ ]*\|ExitCode=[^ ]*' <<<"$record" | tr '\n' ' ')"
done < "$tmp/submitted"

# Every job of the workflow ran on the cluster, except the rules it declares
# local (the final target). Snakemake's job table gives the total.
total=$(awk '/^Job stats:/ {on = 1} on && $1 == "total" {print $2; exit}' "$tmp/snakemake.log")
local_jobs=$(grep -c '^localrule ' "$tmp/snakemake.log" || true)
[ -n "$total" ] || fail "no job table in snakemake's output"
[ $(( submitted + local_jobs )) = "$total" ] \
  || fail "$total jobs in the workflow, $submitted ran on SLURM and $local_jobs locally"

# The outputs: a report per added species, and nothing left to do.
PYTHONPATH="$repo/workflow/scripts" python3 "$repo/workflow/tests/slurm/check_outputs.py" "$tmp/workflow.yaml" || fail "outputs missing"
grep -q "^workflow/run: finished; in $tmp/examples/collection:" "$tmp/snakemake.log" &&
  [ "$(grep -c "^  report of " "$tmp/snakemake.log")" = 2 ] || fail "the run did not end with its summary"
(cd "$tmp/work" && "$repo/workflow/run" "$tmp/workflow.yaml" -n) \
  > "$tmp/dryrun.log" 2>&1 || { cat "$tmp/dryrun.log"; fail "dry run after the run failed"; }
grep -q '^Nothing to be done' "$tmp/dryrun.log" || { cat "$tmp/dryrun.log"; fail "jobs left to do after the run"; }

echo "== SLURM: $submitted jobs submitted by snakemake, allocated and completed by slurmctld; $local_jobs local"
echo "== workflow on the cluster: ${run_time} s; whole test: $(( SECONDS - start )) s, of which installing: $(( installed - start )) s"
