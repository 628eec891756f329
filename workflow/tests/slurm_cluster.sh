#!/usr/bin/env bash
# Runs the example workflow through a real SLURM cluster of three nodes on
# this one machine, started for this test alone: each node a network
# namespace of its own with its own slurmd and its own /tmp (a mount
# namespace), the controller in a namespace of its own too, joined only by
# the test's own links (a bridge in the controller's namespace, a veth pair
# per node, addresses of a private range); munged with a key of its own.
# Configuration, state, logs, collections and work folders lie in one
# temporary folder that every node sees at the same path, as a cluster's
# shared file system.
#
# It checks that the workflow runs there through its SLURM profile as it
# runs on one machine, started with workflow/run and the profile as
# docs/cluster.md writes it: jobs on several nodes, every job Snakemake
# submitted completed by SLURM (the controller's job completion records,
# read with sacct), the run ended with its summary, the collection the same
# file for file as a local run's. Then it
# stops one node in the middle of a run, as a crash does (its slurmd and
# every job on it killed), and checks that the run finishes on the other
# nodes or ends with SLURM's word on the failed node, that the same command
# then finishes, and that the collection is again the local run's.
#
#   workflow/tests/slurm_cluster.sh BUILD_FOLDER
#
# BUILD_FOLDER holds orthograft/orthograft and protsieve/protsieve. Run as
# root (namespaces, daemons and jobs run as root); installs what it needs.
# Every daemon and job is stopped by its process id at the end, the
# namespaces and their links deleted, also when the test fails or is
# interrupted. KEEP=1 keeps the temporary folder for a look at the logs.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_FOLDER" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/../.." && pwd -P)
build=$(cd "$1" && pwd -P)
for prog in orthograft protsieve; do
  [ -x "$build/$prog/$prog" ] || { echo "$build/$prog/$prog: no such program" >&2; exit 2; }
done
[ "$(id -u)" = 0 ] || { echo "$0: run as root (it starts the cluster's daemons)" >&2; exit 2; }

start=$SECONDS
"$repo/scripts/deps.sh" slurm-wlm munge snakemake diamond-aligner python3-matplotlib python3-jsonschema \
  iproute2 util-linux
installed=$SECONDS

# The programs under test first; Debian's python3 (which has matplotlib)
# and the SLURM commands before anything else on the caller's PATH.
export PATH="$build/orthograft:$build/protsieve:/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
export USER=${USER:-$(id -un)}   # snakemake --slurm reads it
export HOME=${HOME:-/root}

# Directly below /tmp: each node's private /tmp shows it again at this path.
tmp=$(mktemp -d /tmp/slurm-cluster.XXXXXX)
chmod 755 "$tmp"
export SLURM_CONF=$tmp/etc/slurm.conf

nodes=(node1 node2 node3)
net=10.117.0   # the cluster's own network: .1 the controller, .11 on the nodes
prefix=slurmtest-${tmp##*.}   # the namespaces' names, unique to this run
ctl_ns=$prefix-ctl
node_ns() { echo "$prefix-$1"; }
made_ns=()   # namespaces made so far, deleted at the end

# The controller, the SLURM commands and Snakemake (a login node) live in
# the controller's namespace: its bridge is their only way to the nodes.
# nsenter changes the network namespace alone (ip netns exec would also
# mount a /sys of its own, without the cgroup file system slurmd reads).
in_ns() { local ns=$1; shift; nsenter --net="/run/netns/$ns" "$@"; }
inctl() { in_ns "$ctl_ns" "$@"; }

link_names() { ip -o link show | awk -F ': ' '{sub(/@.*/, "", $2); print $2}'; }
link_names > "$tmp/links.before"

munged_pid= ctld_pid= snakemake_pid= local_pid=
declare -A slurmd_pid=()
alive() {   # PID: the process runs (an exited child not yet waited for does not)
  local stat
  [ -n "$1" ] && stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }   # the state follows the command name in parentheses
  [ "${stat:0:1}" != Z ]
}
stop_pid() {   # PID: SIGTERM, then SIGKILL when it is still there after 10 s
  local i
  alive "$1" || return 0
  kill "$1" 2>/dev/null
  for i in $(seq 50); do alive "$1" || return 0; sleep 0.2; done
  kill -KILL "$1" 2>/dev/null
}

stop_cluster() {
  local status=$? pid i ns left
  trap - EXIT INT TERM
  set +e   # stop everything, whatever fails on the way
  # Stopped by a signal while the workflow ran: SIGTERM makes snakemake
  # submit nothing more and wait for its jobs, which are cancelled here.
  alive "$snakemake_pid" && kill "$snakemake_pid" 2>/dev/null
  stop_pid "$local_pid"
  if alive "$ctld_pid"; then
    inctl scancel --quiet $(inctl squeue -h -o %i 2>/dev/null) 2>/dev/null
    for i in $(seq 75); do [ -z "$(inctl squeue -h -t R,CG -o %i 2>/dev/null)" ] && break; sleep 0.2; done
  fi
  if alive "$snakemake_pid"; then
    for i in $(seq 150); do alive "$snakemake_pid" || break; sleep 0.2; done
    alive "$snakemake_pid" && kill -KILL "$snakemake_pid" 2>/dev/null
    wait "$snakemake_pid" 2>/dev/null
  fi
  alive "$ctld_pid" && inctl scontrol shutdown 2>/dev/null
  for pid in "$ctld_pid" "${slurmd_pid[@]}"; do
    for i in $(seq 50); do alive "$pid" || break; sleep 0.2; done
    stop_pid "$pid"
  done
  stop_pid "$munged_pid"
  # Whatever still runs in the test's namespaces (job steps of a node whose
  # slurmd is gone) is the test's own.
  left=
  for ns in "${made_ns[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
    for i in $(seq 25); do [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break; sleep 0.2; done
    pid=$(ip netns pids "$ns" 2>/dev/null | tr '\n' ' ')
    [ -z "$pid" ] || left="$left processes $pid in $ns;"
    ip netns del "$ns" 2>/dev/null
  done
  # Nothing of the test's may stay: its namespaces, a link of its names in
  # this namespace that was not there before, a mount of its folder.
  for ns in $(ip netns list 2>/dev/null | cut -d ' ' -f 1 | grep -F "$prefix-"); do left="$left namespace $ns;"; done
  for i in $(link_names | grep -vxF -f "$tmp/links.before" | grep -xE "br0|v($(IFS='|'; echo "${nodes[*]}"))"); do left="$left link $i;"; done
  grep -qF " $tmp" /proc/self/mountinfo && left="$left mounts of $tmp;"
  if [ -n "$left" ]; then
    echo "FAIL: left behind after the test: $left" >&2
    status=1
  fi
  if [ "$status" != 0 ]; then
    for log in "$tmp"/log/*.log; do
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

mkdir -p "$tmp"/{etc,munge,log,state,spool,run,nodes}
chmod 755 "$tmp/munge"   # munged refuses a socket folder others can write to

# munge: the cluster's authentication, with a key of its own. Its socket is
# a file below $tmp, which every node's namespaces reach.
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

# The network: a bridge in the controller's namespace, and per node a veth
# pair from it into the node's namespace. No route leads anywhere else.
made_ns+=("$ctl_ns")
ip netns add "$ctl_ns" 2> "$tmp/netns.err" \
  || fail "cannot make a network namespace (the test needs CAP_SYS_ADMIN and CAP_NET_ADMIN): $(cat "$tmp/netns.err")"
ip -n "$ctl_ns" link set lo up
ip -n "$ctl_ns" link add br0 type bridge
ip -n "$ctl_ns" addr add "$net.1/24" dev br0
ip -n "$ctl_ns" link set br0 up
for i in "${!nodes[@]}"; do
  ns=$(node_ns "${nodes[$i]}")
  made_ns+=("$ns")
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "$ctl_ns" link add "v${nodes[$i]}" type veth peer name eth0 netns "$ns"
  ip -n "$ctl_ns" link set "v${nodes[$i]}" master br0 up
  ip -n "$ns" addr add "$net.$((11 + i))/24" dev eth0
  ip -n "$ns" link set eth0 up
done

# Every node has the machine's CPUs and memory, as slurmd sees them.
node_line=$(slurmd -C | head -n 1)
host=$(sed -n 's/^NodeName=\([^ ]*\).*/\1/p' <<<"$node_line")
[ -n "$host" ] || fail "slurmd -C gave no node line: $node_line"
node_size=${node_line#NodeName=$host }

{
  cat <<EOF
ClusterName=workflowtest
SlurmctldHost=$host($net.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
# A job requeued from a failed node waits cred_expire seconds (120 by
# default) before it starts again.
AuthInfo=socket=$tmp/munge/munge.socket,cred_expire=30
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool/%n
SlurmctldPidFile=$tmp/run/slurmctld.pid
SlurmdPidFile=$tmp/run/slurmd.%n.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.%n.log
SlurmctldDebug=info
SlurmdDebug=info
# Process tracking and CPU binding without cgroups: the defaults need a
# cgroup hierarchy that slurmd may manage, which a container does not give.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
JobAcctGatherType=jobacct_gather/none
# No accounting database: the controller writes a record of every job that
# ends (its state, exit code and nodes) to a file, which sacct -c reads.
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$tmp/log/jobcomp.txt
# Cores and memory are scheduled one by one (linear would give each job the
# whole node).
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
# Jobs waiting for a free core are looked at every few seconds, not 30.
SchedulerParameters=bf_interval=5
# A node that stops answering is down after 10 s, not 5 minutes.
SlurmdTimeout=10
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
# Finished jobs stay visible to scontrol until the checks below are done.
MinJobAge=86400
EOF
  for i in "${!nodes[@]}"; do
    echo "NodeName=${nodes[$i]} NodeAddr=$net.$((11 + i)) $node_size State=UNKNOWN"
  done
  echo "PartitionName=test Nodes=$(IFS=,; echo "${nodes[*]}") Default=YES MaxTime=INFINITE State=UP"
} > "$SLURM_CONF"

inctl slurmctld -c
wait_for_file "$tmp/run/slurmctld.pid" 10 || fail "slurmctld did not start"
ctld_pid=$(cat "$tmp/run/slurmctld.pid")

# A node: its host name, and a /tmp of its own (a folder below
# $tmp/nodes) in which the folders the jobs share and need stay visible at
# their paths when they lie below /tmp ($tmp always does).
cat > "$tmp/node.sh" <<'EOF'
set -e
node=$1 own=$2
shift 2
hostname "$node"
for shared; do
  case $shared in
    /tmp/*) mkdir -p "$own/${shared#/tmp/}"; mount --bind "$shared" "$own/${shared#/tmp/}" ;;
  esac
done
mount --rbind "$own" /tmp
exec slurmd -N "$node"
EOF
for node in "${nodes[@]}"; do
  mkdir -p "$tmp/nodes/$node" "$tmp/spool/$node"
  chmod 1777 "$tmp/nodes/$node"
  in_ns "$(node_ns "$node")" unshare --mount --uts --propagation private \
    sh "$tmp/node.sh" "$node" "$tmp/nodes/$node" "$tmp" "$repo" "$build"
  wait_for_file "$tmp/run/slurmd.$node.pid" 10 || fail "slurmd of $node did not start"
  slurmd_pid[$node]=$(cat "$tmp/run/slurmd.$node.pid")
done
for i in $(seq 300); do
  states=$(inctl sinfo -h -N -o '%N %T' 2>/dev/null | sort -u | tr '\n' ' ' || true)
  [ "$(grep -o ' idle' <<<" $states" | wc -l)" = "${#nodes[@]}" ] && break
  sleep 0.1
done
[ "$(grep -o ' idle' <<<" $states" | wc -l)" = "${#nodes[@]}" ] \
  || fail "the nodes are not all idle after 30 s: ${states:-no answer from sinfo}"
echo "== SLURM cluster of ${#nodes[@]} nodes up ($node_size each), each in its own namespaces"

# One job step on all nodes at once: they reach the controller and each
# other, and each writes to a /tmp of its own.
mark=node-check-${tmp##*.}
inctl srun -N "${#nodes[@]}" -t 1 sh -c "hostname > /tmp/$mark" || fail "a job step on all nodes failed"
for node in "${nodes[@]}"; do
  [ "$(cat "$tmp/nodes/$node/$mark" 2>/dev/null)" = "$node" ] || fail "$node: its job step wrote no /tmp/$mark of its own"
done
[ ! -e "/tmp/$mark" ] || fail "a job step wrote to this machine's /tmp"
echo "== a job step on all nodes, each with its own /tmp"

# The example collection and proteomes, copied: the workflow adds species
# to the collection, and the example names its files relative to the
# project folder ($tmp stands in for it). Each run has a collection and a
# folder to run in of its own, and all run the same configuration: the
# checks below take the number of jobs from Snakemake and the species from
# the configuration, so that any run adding species to the example
# collection fits here.
example=$repo/examples/workflow.yaml
mkdir "$tmp/examples"
cp -r "$repo/examples/proteomes" "$tmp/examples/"
for run in local cluster loss; do
  mkdir -p "$tmp/$run/work"
  cp -r "$repo/examples/collection" "$tmp/$run/"
  python3 "$repo/workflow/tests/slurm/workflow_config.py" "$example" \
    "$tmp" "$tmp/$run/collection" > "$tmp/$run/workflow.yaml"
done

# The workflow sets every rule's threads and memory itself; the profile
# must not set them a second time.
! grep -q '^set-\(resources\|threads\):' "$repo/workflow/profiles/slurm/config.yaml" \
  || fail "the SLURM profile sets rule resources of its own"

# A request no node can meet is refused before the first job, one line per
# rule, instead of a job that stays pending for ever.
(cd "$tmp/cluster/work" && inctl "$repo/workflow/run" "$tmp/cluster/workflow.yaml" --profile "$repo/workflow/profiles/slurm" \
  --config threads=4096 -n) > "$tmp/toolarge.log" 2>&1 \
  && fail "a search asking for 4096 threads was not refused"
grep -q '^workflow configuration: rule search: no node of the cluster can take a job that asks for 4096 threads' \
  "$tmp/toolarge.log" && ! grep -q 'Traceback\|^  File ' "$tmp/toolarge.log" \
  || { cat "$tmp/toolarge.log"; fail "no one-line refusal of the over-large request"; }
echo "== an over-large thread request is refused before the first job"

# The collection the cluster's runs must leave: the same configuration
# run on this machine alone (the same command without the profile),
# alongside the first run through the cluster (whose jobs mostly wait for
# the scheduler and for Snakemake to start).
local_start=$SECONDS local_time=
(cd "$tmp/local/work" && exec "$repo/workflow/run" "$tmp/local/workflow.yaml") \
  > "$tmp/local/snakemake.log" 2>&1 &
local_pid=$!
local_done() {   # the local run has ended: its time in $local_time, and it succeeded
  [ -n "$local_time" ] && return 0
  alive "$local_pid" && return 1
  local_time=$(( SECONDS - local_start ))
  wait "$local_pid" || { tail -n 40 "$tmp/local/snakemake.log"; fail "the local run failed"; }
}

# The command of docs/cluster.md, with the run's configuration, from the
# controller's namespace (the login node). A SIGTERM to workflow/run stops
# Snakemake, which cancels its jobs.
cluster_run() {   # RUN LOG: the workflow of RUN through the profile, in the background
  : > "$2"
  (cd "$tmp/$1/work" && exec nsenter --net="/run/netns/$ctl_ns" "$repo/workflow/run" "$tmp/$1/workflow.yaml" \
    --profile "$repo/workflow/profiles/slurm") > "$2" 2>&1 &
  snakemake_pid=$!
}
# A run workflow/run saw to its end closes with its summary: the collection,
# then per species its pairs per target and its report.
species=$(python3 -c 'import sys, yaml; print(len(yaml.safe_load(open(sys.argv[1]))["add"]))' "$tmp/local/workflow.yaml")
ended_with_summary() {   # RUN LOG
  grep -q "^workflow/run: finished; in $tmp/$1/collection:" "$2" \
    && [ "$(grep -c '^  report of ' "$2")" = "$species" ] \
    || { tail -n 20 "$2"; fail "$1: the run did not end with its summary"; }
}
# Runs in the background, so that a signal to this script is handled at
# once (bash runs traps only between foreground commands).
wait_run() {   # SECONDS: waits for the run; its exit code in $run_status
  local begin=$SECONDS
  while alive "$snakemake_pid" && [ $(( SECONDS - begin )) -lt "$1" ]; do local_done || true; sleep 1; done
  alive "$snakemake_pid" && fail "the workflow did not finish within $1 s"
  run_status=0
  wait "$snakemake_pid" || run_status=$?
  snakemake_pid=
}
submitted() {   # LOG: the SLURM job ids snakemake submitted, one a line
  { grep -o 'has been submitted with SLURM jobid [0-9]*' "$1" || true; } | awk '{print $NF}' | sort -n
}
# The controller's record of every job that ended (id, state, exit code,
# nodes), in the order they ended: the last of each job in the file IDS,
# which must have completed with exit code 0. (A job requeued from a failed
# node may end more than once.)
completed() {   # IDS
  inctl sacct -c -a -P -n -o JobID,State,ExitCode,NodeList -S 2000-01-01 > "$tmp/records.all" \
    || fail "sacct -c could not read the job completion records"
  awk -F '|' 'FILENAME == ARGV[1] {want[$1] = 1; next}
    $1 in want {last[$1] = $0}
    END {
      for (id in want) {
        if (!(id in last)) { bad = bad " job " id ": no record"; continue }
        split(last[id], f, "|")
        if (f[2] != "COMPLETED" || f[3] != "0:0") bad = bad " " last[id]
        else print last[id]
      }
      if (bad != "") { print "SLURM jobs that did not complete with exit code 0:" bad > "/dev/stderr"; exit 1 }
    }' "$1" "$tmp/records.all" | sort -t '|' -k1,1n \
    || fail "not every job of the run completed"
}
same_as_local() {   # RUN
  while ! local_done; do sleep 1; done
  python3 "$repo/workflow/tests/compare_collections.py" "$tmp/local/collection" "$tmp/$1/collection" \
    || fail "$1: the collection differs from the local run's"
  PYTHONPATH="$repo/workflow/scripts" python3 "$repo/workflow/tests/slurm/check_outputs.py" "$tmp/$1/workflow.yaml" \
    || fail "$1: outputs missing"
  (cd "$tmp/$1/work" && "$repo/workflow/run" "$tmp/$1/workflow.yaml" -n) \
    > "$tmp/$1/dryrun.log" 2>&1 || { cat "$tmp/$1/dryrun.log"; fail "$1: dry run after the run failed"; }
  grep -q '^Nothing to be done' "$tmp/$1/dryrun.log" || { cat "$tmp/$1/dryrun.log"; fail "$1: jobs left to do"; }
}

# --- The run through the cluster.
run_start=$SECONDS
cluster_run cluster "$tmp/cluster/snakemake.log"
wait_run 1800
run_time=$(( SECONDS - run_start ))
if [ "$run_status" != 0 ]; then
  tail -n 60 "$tmp/cluster/snakemake.log"
  fail "snakemake exited with $run_status"
fi

# Every job Snakemake submitted, in the controller's records: completed
# with exit code 0, and on more than one node.
submitted "$tmp/cluster/snakemake.log" > "$tmp/cluster/submitted"
n=$(wc -l < "$tmp/cluster/submitted")
[ "$n" -gt 0 ] || fail "snakemake submitted no job to SLURM"
completed "$tmp/cluster/submitted" > "$tmp/cluster/records"
spread=$(cut -d '|' -f 4 "$tmp/cluster/records" | sort | uniq -c | awk '{printf "%s%s: %d jobs", sep, $2, $1; sep = ", "}')
[ "$(cut -d '|' -f 4 "$tmp/cluster/records" | sort -u | wc -l)" -ge 2 ] \
  || fail "every job ran on one node ($spread)"

# Every job of the workflow ran on the cluster, except the rules it declares
# local (the final target). Snakemake's job table gives the total.
total=$(awk '/^Job stats:/ {on = 1} on && $1 == "total" {print $2; exit}' "$tmp/cluster/snakemake.log")
local_jobs=$(grep -c '^localrule ' "$tmp/cluster/snakemake.log" || true)
[ -n "$total" ] || fail "no job table in snakemake's output"
[ $(( n + local_jobs )) = "$total" ] \
  || fail "$total jobs in the workflow, $n ran on SLURM and $local_jobs locally"
ended_with_summary cluster "$tmp/cluster/snakemake.log"
same_as_local cluster
echo "== local run: $local_time s"
echo "== through the cluster: ${run_time} s, $n jobs completed by SLURM ($spread) and $local_jobs local; the collection is the local run's"

# --- A node stops in the middle of a run. Once a third of the jobs have
# ended, the next node found running a job is killed: its slurmd first,
# then everything else on it (the job steps), as when its machine fails.
run_start=$SECONDS
cluster_run loss "$tmp/loss/snakemake1.log"
killed=
while alive "$snakemake_pid" && [ $(( SECONDS - run_start )) -lt 1800 ]; do
  done_jobs=$(grep -c '^Finished job ' "$tmp/loss/snakemake1.log" || true)
  if [ "$done_jobs" -ge $(( total / 3 )) ]; then
    killed=$(inctl squeue -h -t R -o %N 2>/dev/null | grep -v '^$' | head -n 1 || true)
    [ -n "$killed" ] && break
  fi
  sleep 0.2
done
[ -n "$killed" ] || fail "no job was running on a node once a third of the jobs had ended"
kill -KILL "${slurmd_pid[$killed]}"
for pid in $(ip netns pids "$(node_ns "$killed")"); do kill -KILL "$pid" 2>/dev/null || true; done
kill_time=$(( SECONDS - run_start ))
# The jobs the node took with it: those the controller still has running
# there (one that ended just before is not among them).
running=$(inctl squeue -h -t R -w "$killed" -o '%i %j' | tr '\n' ' ')
echo "== $killed stopped after $kill_time s, $done_jobs jobs finished; running there: $running"
wait_run 1800
first_time=$(( SECONDS - run_start ))
if [ "$run_status" = 0 ]; then
  # SLURM requeued the jobs the node took with it; they completed elsewhere.
  submitted "$tmp/loss/snakemake1.log" > "$tmp/loss/submitted1"
  completed "$tmp/loss/submitted1" > "$tmp/loss/records1"
  moved=
  for id in $(awk '{for (i = 1; i <= NF; i += 2) print $i}' <<<"$running"); do
    node=$(awk -F '|' -v id="$id" '$1 == id {print $4}' "$tmp/loss/records1")
    [ "$node" != "$killed" ] || fail "job $id completed on $killed, which was stopped"
    moved="$moved job $id completed on $node;"
  done
  ended_with_summary loss "$tmp/loss/snakemake1.log"
  outcome="the run finished on the other nodes:$moved"
else
  # The run must say which job the node took with it, in SLURM's word.
  grep -q "SLURM status is: 'NODE_FAIL'" "$tmp/loss/snakemake1.log" \
    || { tail -n 40 "$tmp/loss/snakemake1.log"; fail "the run ended with $run_status without naming the node failure"; }
  outcome="the run ended with $run_status: $(grep -o "SLURM-job '[0-9]*' failed, SLURM status is: 'NODE_FAIL'" "$tmp/loss/snakemake1.log" | tr '\n' ' ')"
fi
echo "== $outcome ($first_time s)"
state=$(inctl sinfo -h -n "$killed" -o %T)
case $state in down*) ;; *) fail "$killed is '$state' for SLURM after it stopped, not down" ;; esac

# The same command again finishes, on the nodes that are left.
again_start=$SECONDS
cluster_run loss "$tmp/loss/snakemake2.log"
wait_run 1800
if [ "$run_status" != 0 ]; then
  tail -n 60 "$tmp/loss/snakemake2.log"
  fail "the run after the node loss exited with $run_status"
fi
submitted "$tmp/loss/snakemake2.log" > "$tmp/loss/submitted2"
completed "$tmp/loss/submitted2" > "$tmp/loss/records2"
ended_with_summary loss "$tmp/loss/snakemake2.log"
same_as_local loss
echo "== the same command again: $(( SECONDS - again_start )) s, $(wc -l < "$tmp/loss/submitted2") jobs; the collection is the local run's"
echo "== whole test: $(( SECONDS - start )) s, of which installing: $(( installed - start )) s"
