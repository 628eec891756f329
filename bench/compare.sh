#!/usr/bin/env bash
# Checks that two builds give the same bytes: every file written, standard
# output, standard error and exit code of orthograft and protsieve on a
# generated collection (run times masked). Use it before and after a change
# made for speed:
#
#   bench/compare.sh OLD_BUILD_DIR NEW_BUILD_DIR [PROFILE]
#
# A build dir holds orthograft/orthograft and protsieve/protsieve (for example
# build/release of another worktree). PROFILE defaults to small; it is generated
# with the new build's gen_collection when missing.
set -u
[[ $# -ge 2 ]] || { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
old=$(cd "$1" && pwd) || exit 2
new=$(cd "$2" && pwd) || exit 2
profile=${3:-small}
root=$(cd "$(dirname "$0")/.." && pwd)
data="$root/bench/data/$profile"
if [[ ! -f $data/bench.env ]]; then
  "$new/bench/gen_collection" --out "$data" "$profile" >/dev/null || exit 1
fi
# shellcheck disable=SC1091
source "$data/bench.env"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one job in a fresh copy of the collection; the copy then holds the
# job's files and its console output.
run() {  # run BUILD SIDE JOB PROGRAM ARGS...
  local build=$1 side=$2 job=$3 program=$4
  shift 4
  local dir="$work/$side/$job"
  mkdir -p "$dir"
  cp -r "$data"/. "$dir"/
  rm -rf "$dir/logs" "$dir/seqkit_out"
  (cd "$dir" && "$build/$program/$program" "$@" >console.out 2>console.err; echo $? >exit_code)
  # run times vary from run to run: mask them
  sed -i -E 's/^[0-9]+([sm]: Completed OK\.)$/N\1/; s/Time:[0-9]+m/Time:Nm/; s/written in +[0-9]+s$/written in Ns/; s/ +[0-9]+s$/ Ns/' \
    "$dir/console.out" "$dir/console.err"
}

jobs=()
if [[ -n ${ORTHOGRAFT_INPUTS:-} ]]; then
  jobs+=("orthograft full::$SOURCE $TARGET" "orthograft -M::-M $SOURCE $TARGET" "orthograft -U::-U $SOURCE $TARGET"
    "orthograft -W -G1::-Wadded.tsv -G1 $SOURCE $TARGET" "orthograft -E1e-5 -O0.3 -P0.7::-E1e-5 -O0.3 -P0.7 $SOURCE $TARGET")
fi
if [[ -n ${PROTSIEVE_INPUTS:-} ]]; then
  jobs+=("protsieve -w 1 -r -1::-w 1 -r -1 species.txt species.txt" "protsieve -w 1 -r 2::-w 1 -r 2 species.txt species.txt"
    "protsieve -c 0 -w 1 -r 1::-c 0 -w 1 -r 1 species.txt species.txt")
fi
failures=0
for spec in "${jobs[@]}"; do
  name=${spec%%::*}
  read -r -a args <<<"${spec#*::}"
  program=${name%% *}
  key=${name// /_}
  run "$old" old "$key" "$program" "${args[@]}"
  run "$new" new "$key" "$program" "${args[@]}"
  if (cd "$work" && diff -r "old/$key" "new/$key") >"$work/$key.diff"; then
    echo "same      $name"
  else
    echo "DIFFERENT $name"
    head -20 "$work/$key.diff" | sed 's/^/          /'
    failures=$((failures + 1))
  fi
done
[[ $failures == 0 ]] && echo "all ${#jobs[@]} jobs give the same bytes" || echo "$failures of ${#jobs[@]} jobs differ"
[[ $failures == 0 ]]
