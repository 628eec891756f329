#!/usr/bin/env bash
# Benchmark suite of orthograft and protsieve: builds optimised binaries,
# generates the synthetic collections when missing, runs every job a few
# times and prints one table with the budgets.
#
#   bench/run.sh [-n RUNS] [-p PROFILES] [-d DATA_DIR]
#
#   -n RUNS      runs per job (default 3); the table shows the median
#   -p PROFILES  comma-separated, from: small large large-half large-double
#                broad fasta-large (default: all of them)
#   -d DATA_DIR  where the collections live (default bench/data, ignored by git)
#
# Every run of a job is followed, side by side, by `wc -l` over the same input
# files (and, for protsieve, by seqkit doing the same job), so that the ratios
# compare figures taken under the same load; for the same reason the runs of
# large-half and large-double alternate.
set -u

usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }

runs=3
profiles="small,large,large-half,large-double,broad,fasta-large"
root=$(cd "$(dirname "$0")/.." && pwd)
data="$root/bench/data"
while getopts "n:p:d:h" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    p) profiles=$OPTARG ;;
    d) data=$(mkdir -p "$OPTARG" && cd "$OPTARG" && pwd) ;;
    *) usage ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
IFS=', ' read -r -a profile_list <<<"$profiles"
for p in "${profile_list[@]}"; do
  case $p in small|large|large-half|large-double|broad|fasta-large) ;; *) echo "unknown profile: $p" >&2; usage ;; esac
done
wants() { [[ " ${profile_list[*]} " == *" $1 "* ]]; }

cd "$root"
packages=(cmake make g++ zlib1g-dev time)
if wants small || wants fasta-large; then packages+=(seqkit); fi
scripts/deps.sh "${packages[@]}" || exit 1

build="$root/build/bench"
echo "== building optimised binaries in build/bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORTHO_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j2 --target orthograft protsieve gen_collection >/dev/null || exit 1
orthograft="$build/orthograft/orthograft"
protsieve="$build/protsieve/protsieve"
generator="$build/bench/gen_collection"

model=$("$generator" --model-version)
for p in "${profile_list[@]}"; do
  # bench.env is written last by the generator; its MODEL line tells which
  # generator wrote the collection.
  if ! grep -qx "MODEL=$model" "$data/$p/bench.env" 2>/dev/null; then
    echo "== generating $p into $data/$p"
    start=$(date +%s%N)
    "$generator" --out "$data/$p" "$p" || exit 1
    echo "   generated in $(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }') s"
  fi
done

# measure LOG COMMAND...: runs the command under /usr/bin/time -v with its
# console output in LOG.out and LOG.err; sets m_sec (wall seconds), m_cpu
# (user + system seconds), m_kb (peak resident KiB) and m_rc (exit code).
measure() {
  local log=$1
  shift
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$log.time" "$@" >"$log.out" 2>"$log.err"
  m_rc=$?
  t1=$(date +%s%N)
  m_sec=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  m_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log.time")
  m_kb=${m_kb:-0}
  m_cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$log.time")
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

seqkit_job() {  # the same job done with seqkit, one file after another
  mkdir -p seqkit_out
  for f in "$@"; do
    seqkit rmdup -s "$f" 2>/dev/null | seqkit sort -l -r 2>/dev/null >"seqkit_out/${f##*/}" || return 1
  done
}
export -f seqkit_job

results=()   # one tab-separated line per job
declare -A median_of cpu_of

# A job's state between its runs, by job name.
declare -A j_program j_dir j_kind j_inputs j_args j_target j_bytes j_largest j_times j_cpus j_kbs j_wcs j_seqs j_status

# job_start NAME PROFILE PROGRAM ARGS...: prepares a job in the profile's
# folder: its inputs, its arguments, no figures yet.
job_start() {
  local name=$1 profile=$2 program=$3
  shift 3
  local dir="$data/$profile"
  local PROFILE="" SEED="" MODEL="" SOURCE="" TARGET="" ORTHOGRAFT_INPUTS="" PROTSIEVE_INPUTS="" LARGEST_FASTA_BYTES=0
  # shellcheck disable=SC1091
  source "$dir/bench.env"
  local inputs kind
  if [[ $program == "$protsieve" ]]; then kind=ps; inputs=$PROTSIEVE_INPUTS; else kind=og; inputs=$ORTHOGRAFT_INPUTS; fi
  local args=() a
  for a in "$@"; do a=${a//@SOURCE@/$SOURCE}; args+=("${a//@TARGET@/$TARGET}"); done
  j_program[$name]=$program j_dir[$name]=$dir j_kind[$name]=$kind j_inputs[$name]=$inputs j_args[$name]="${args[*]}"
  j_target[$name]=$TARGET j_largest[$name]=$LARGEST_FASTA_BYTES
  j_times[$name]="" j_cpus[$name]="" j_kbs[$name]="" j_wcs[$name]="" j_seqs[$name]="" j_status[$name]=ok
  cd "$dir" || exit 1
  mkdir -p logs
  # shellcheck disable=SC2086
  j_bytes[$name]=$(stat -c %s $inputs | awk '{ s += $1 } END { print s }')
  # shellcheck disable=SC2086
  cat $inputs >/dev/null  # same page-cache state for the program and the references
  cd "$root" || exit 1
}

# job_run NAME R: run R of a job, followed by its references; nothing after
# a failed run.
job_run() {
  local name=$1 r=$2
  [[ ${j_status[$name]} == ok ]] || return 0
  local inputs=${j_inputs[$name]} kind=${j_kind[$name]} log="logs/${name// /_}" args
  read -r -a args <<<"${j_args[$name]}"
  cd "${j_dir[$name]}" || exit 1
  # orthograft appends to the target's ortholog table: every run starts from the pristine one
  [[ $kind == og ]] && cp "pristine/${j_target[$name]}.tsv" "orthologs/${j_target[$name]}.tsv"
  measure "$log" "${j_program[$name]}" "${args[@]}"
  local sec=$m_sec cpu=$m_cpu kb=$m_kb seq=""
  [[ $m_rc != 0 ]] && j_status[$name]="exit $m_rc"
  # shellcheck disable=SC2086
  measure "$log.wc" wc -l $inputs
  local wc=$m_sec
  if [[ $kind == ps ]]; then
    # shellcheck disable=SC2086
    measure "$log.seqkit" bash -c 'seqkit_job "$@"' seqkit_job ${inputs#species.txt }
    seq=$m_sec
    j_seqs[$name]+=" $seq"
    [[ $m_rc != 0 ]] && j_status[$name]="seqkit failed"
  fi
  j_times[$name]+=" $sec" j_cpus[$name]+=" $cpu" j_kbs[$name]+=" $kb" j_wcs[$name]+=" $wc"
  printf '   %-26s run %d: %7.3f s (cpu %6.2f s) %8.1f MB peak   wc -l %6.3f s%s\n' "$name" "$r" "$sec" "$cpu" \
    "$(calc %.1f "$kb * 1024 / 1e6")" "$wc" "${seq:+   seqkit $seq s}"
  cd "$root" || exit 1
}

# job_end NAME: the job's medians, appended as its line to `results`.
job_end() {
  local name=$1
  [[ ${j_kind[$name]} == og ]] && cp "${j_dir[$name]}/pristine/${j_target[$name]}.tsv" "${j_dir[$name]}/orthologs/${j_target[$name]}.tsv"
  local times cpus kbs wcs seqs
  read -r -a times <<<"${j_times[$name]}"
  read -r -a cpus <<<"${j_cpus[$name]}"
  read -r -a kbs <<<"${j_kbs[$name]}"
  read -r -a wcs <<<"${j_wcs[$name]}"
  read -r -a seqs <<<"${j_seqs[$name]}"
  local med cpu peak wc_med seq_med="-"
  med=$(median "${times[@]}")
  cpu=$(median "${cpus[@]}")
  peak=$(calc %.1f "$(maximum "${kbs[@]}") * 1024 / 1e6")
  wc_med=$(median "${wcs[@]}")
  [[ ${#seqs[@]} -gt 0 ]] && seq_med=$(median "${seqs[@]}")
  median_of[$name]=$med
  cpu_of[$name]=$cpu
  local mb=$(calc %.1f "${j_bytes[$name]} / 1e6")
  local largest_mb=$(calc %.1f "${j_largest[$name]} / 1e6")
  results+=("$name	$mb	$med	$cpu	$peak	$wc_med	$seq_med	${j_status[$name]}	$largest_mb")
}

# run_job NAME PROFILE PROGRAM ARGS...: runs one job `runs` times and appends
# its line to `results`.
run_job() {
  local r
  job_start "$@"
  for ((r = 1; r <= runs; r++)); do job_run "$1" "$r"; done
  job_end "$1"
}

# run_jobs_in_turns NAME1 NAME2: runs two started jobs `runs` times each, one
# run of each in turn, so that both medians are taken under the same load on
# the machine, as each job's references are.
run_jobs_in_turns() {
  local r
  for ((r = 1; r <= runs; r++)); do
    job_run "$1" "$r"
    job_run "$2" "$r"
  done
  job_end "$1"
  job_end "$2"
}

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, commit $(git rev-parse --short HEAD 2>/dev/null), load average $(cut -d' ' -f1-3 /proc/loadavg), $runs run(s) per job"
wants small && run_job "small orthograft" small "$orthograft" @SOURCE@ @TARGET@
wants small && run_job "small orthograft -M" small "$orthograft" -M @SOURCE@ @TARGET@
wants small && run_job "small protsieve" small "$protsieve" -w 1 -r -1 species.txt species.txt
wants large && run_job "large orthograft" large "$orthograft" @SOURCE@ @TARGET@
wants large && run_job "large orthograft -M" large "$orthograft" -M @SOURCE@ @TARGET@
wants broad && run_job "broad orthograft -Q0" broad "$orthograft" -Q0 @SOURCE@ @TARGET@
if wants large-half && wants large-double; then
  # The two jobs of the scaling ratio.
  job_start "large-half orthograft" large-half "$orthograft" @SOURCE@ @TARGET@
  job_start "large-double orthograft" large-double "$orthograft" @SOURCE@ @TARGET@
  run_jobs_in_turns "large-half orthograft" "large-double orthograft"
else
  wants large-half && run_job "large-half orthograft" large-half "$orthograft" @SOURCE@ @TARGET@
  wants large-double && run_job "large-double orthograft" large-double "$orthograft" @SOURCE@ @TARGET@
fi
wants fasta-large && run_job "fasta-large protsieve" fasta-large "$protsieve" -w 1 -r -1 species.txt species.txt

# verdict VALUE OP LIMIT: PASS or FAIL
verdict() { awk -v v="$1" -v l="$3" "BEGIN { print (v $2 l) ? \"PASS\" : \"FAIL\" }"; }

budget_of() {  # budget_of NAME MEDIAN PEAK_MB SEQKIT LARGEST_MB STATUS
  local name=$1 med=$2 peak=$3 seq=$4 largest=$5 status=$6
  local text
  case $name in
    "large orthograft") text="time <= 8 s $(verdict "$med" '<=' 8), peak <= 1500 MB $(verdict "$peak" '<=' 1500)" ;;
    "large orthograft -M") text="time <= 12 s $(verdict "$med" '<=' 12)" ;;
    "broad orthograft -Q0") text="time <= 10 s $(verdict "$med" '<=' 10), peak <= 2500 MB $(verdict "$peak" '<=' 2500)" ;;
    "fasta-large protsieve")
      local limit=$(calc %.1f "2 * $largest + 100") time_limit="-" time_verdict=FAIL
      if [[ $seq != - ]]; then time_limit=$(calc %.3f "0.3 * $seq"); time_verdict=$(verdict "$med" '<=' "$time_limit"); fi
      text="time <= 0.3 x seqkit = $time_limit s $time_verdict, peak <= 2 x $largest + 100 = $limit MB $(verdict "$peak" '<=' "$limit")" ;;
    *) text="-" ;;
  esac
  if [[ $status != ok ]]; then
    if [[ $text == - ]]; then text="RUN FAILED ($status)"; else text="RUN FAILED ($status); $text"; fi
  fi
  echo "$text"
}

echo
printf '%-24s %9s %9s %7s %9s %8s %8s %8s %9s %9s  %s\n' job "input MB" "median s" "cpu s" "peak MB" "MB/s" "wc -l s" "x wc -l" "seqkit s" "x seqkit" budget
for line in "${results[@]}"; do
  IFS=$'\t' read -r name mb med cpu peak wc_med seq_med status largest <<<"$line"
  mbps=$(calc %.1f "$mb / ($med > 0 ? $med : 1e-9)")
  xwc=$(calc %.1f "$med / ($wc_med > 0 ? $wc_med : 1e-9)")
  xseq="-"
  [[ $seq_med != - ]] && xseq=$(calc %.2f "$med / ($seq_med > 0 ? $seq_med : 1e-9)")
  printf '%-24s %9s %9s %7s %9s %8s %8s %8s %9s %9s  %s\n' "$name" "$mb" "$med" "$cpu" "$peak" "$mbps" "$wc_med" "$xwc" "$seq_med" "$xseq" \
    "$(budget_of "$name" "$med" "$peak" "$seq_med" "$largest" "$status")"
done
if [[ -n ${median_of[large-half orthograft]:-} && -n ${median_of[large-double orthograft]:-} ]]; then
  ratio=$(calc %.2f "${median_of[large-double orthograft]} / ${median_of[large-half orthograft]}")
  cpu_ratio=$(calc %.2f "${cpu_of[large-double orthograft]} / (${cpu_of[large-half orthograft]} > 0 ? ${cpu_of[large-half orthograft]} : 1e-9)")
  printf '%-24s time ratio large-double / large-half = %s (processor time: %s)   budget: <= 4.6 %s\n' "scaling orthograft" \
    "$ratio" "$cpu_ratio" "$(verdict "$ratio" '<=' 4.6)"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) (figures taken while other work runs on the machine are noisy)"
