#!/usr/bin/env bash
# The demo: builds both programs and runs the species-addition workflow on
# the example (examples/workflow.yaml): two bacterial strains are added to a
# copy of the example collection, the shipped files stay as they are. Then it
# shows what was added and the reports. Installs what it needs with apt-get
# (as root) when missing.
#
#   scripts/demo.sh
#
# The terminal gets one line per stage (the workflow's with Snakemake's
# progress) and the result; the installation, the build and Snakemake's job
# listing go to a log file. When a stage fails, the log's last lines and its
# path are shown.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/workflow-demo.XXXXXX")
log=$work/demo.log
: > "$log"
echo "Installation, build and Snakemake's jobs are logged in $log"

failed() {
  echo "The last lines of the log:"
  tail -n 30 "$log"
  echo "The whole log: $log"
  exit 1
}
stage() {  # title command...: one line for the stage; the command's output to the log
  local title=$1
  shift
  printf '%s ... ' "$title"
  printf '\n== %s\n' "$title" >> "$log"
  if "$@" >> "$log" 2>&1; then echo done; else echo failed; failed; fi
}

stage "packages (apt-get, when missing)" \
  scripts/deps.sh cmake make g++ zlib1g-dev snakemake diamond-aligner python3-matplotlib python3-jsonschema bsdextrautils

# build/release is also the test build, where scripts/test.sh turns the tests
# on. Only a folder configured for the first time gets them off (no
# GoogleTest needed for the demo); a test build stays one.
build=build/release
tests=()
[ -f "$build/CMakeCache.txt" ] || tests=(-DORTHO_TESTS=OFF)
build_programs() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${tests[@]}" &&
    cmake --build "$build" -j "$(nproc)" --target orthograft protsieve
}
stage "building orthograft and protsieve in $build" build_programs

cp -r examples/collection "$work/collection"
printf 'collection: %s\nwork: %s\nprograms:\n  orthograft: %s\n  protsieve: %s\n' "$work/collection" \
  "$work/workflow-work" "$root/$build/orthograft/orthograft" "$root/$build/protsieve/protsieve" > "$work/programs.yaml"

# Snakemake's lines go to the log; its progress ("12 of 41 steps (29%)
# done") rewrites the stage's line on a terminal, and workflow/run's own
# lines (its summary at the end, a refusal, an interrupt) are kept to be
# shown. The example's paths are relative to the project folder, where
# Snakemake keeps its records (.snakemake/, ignored by git).
title="running the workflow on the example"
: > "$work/said"
printf '\n== %s\n' "$title" >> "$log"
if [ -t 1 ]; then printf '%s ...' "$title"; fi
status=0
set -o pipefail
workflow/run examples/workflow.yaml --configfile "$work/programs.yaml" 2>&1 | {
  progress="no step" summary=
  while IFS= read -r line; do
    printf '%s\n' "$line" >> "$log"
    case $line in
      "workflow/run: finished"*) summary=1 ;;
      *" steps ("*"%) done")
        progress=${line% done}
        if [ -t 1 ]; then printf '\r\033[K%s: %s done' "$title" "$progress"; fi ;;
    esac
    if [ -n "$summary" ] || [ "${line#workflow/run:}" != "$line" ]; then printf '%s\n' "$line" >> "$work/said"; fi
  done
  printf '%s\n' "$progress" > "$work/progress"
} || status=$?
if [ -t 1 ]; then printf '\r\033[K'; fi
if [ "$status" != 0 ]; then
  echo "$title: failed after $(cat "$work/progress" 2>/dev/null)"
  failed
fi
echo "$title: $(cat "$work/progress") done"
echo
cat "$work/said"
echo "The collection with the two strains added: $work/collection"

for report in "$work"/collection/reports/*/summary.tsv; do
  echo
  echo "== ${report#"$work"/} (picture: summary.png beside it, console logs in logs/)"
  column -t -s $'\t' "$report" 2>/dev/null || cat "$report"
done
echo
echo "Each program alone on the small hand-made collections: examples/run.sh $build"
