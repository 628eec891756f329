#!/usr/bin/env bash
# The processor time of the searches and the accuracy, before and after the
# search plan (docs/accuracy.md, "Search time per distance"):
#
#   BEFORE=FOLDER examples/accuracy/searches.sh BUILD_FOLDER REAL_FOLDER TRUTH_FOLDER [OUTPUT_FOLDER]
#
# REAL_FOLDER is an output folder of distances.sh (its genes/, empty/,
# proteinortho/ and workflow.yaml are read), TRUTH_FOLDER one of truth.sh
# (SETTING/sim, SETTING/empty, SETTING/workflow.yaml). Each set's additions
# run twice on copies of its empty collection: "before", the workflow of
# the checkout BEFORE (e.g. `git archive` of the commit before the search
# plan), every search at very-sensitive, one run per pair; and "after", this
# checkout's workflow with no mode configured, so that it plans the mode per
# pair and searches the targets against each added species together. Every DIAMOND
# call goes through a wrapper that appends its user and system seconds and
# its arguments to SET/VARIANT/diamond.times. OUTPUT_FOLDER receives:
#   SET/VARIANT/          the collection, work folder and log of each run
#   SET/VARIANT/f1.tsv    precision, recall, F1 of every pair
#   searches.tsv          per pair: distance, modes, search seconds, F1
#   searches.md           the tables of docs/accuracy.md
# SETS (default "real prokaryote eukaryote") chooses the sets, VARIANTS
# (default "before after") the runs; searches.py can join the folders of
# runs made apart.
set -euo pipefail

[ -x "${BEFORE:-}/workflow/run" ] || { echo "BEFORE must name a checkout of the workflow to compare with" >&2; exit 2; }
before_root=$(cd "$BEFORE" && pwd)
[ $# -ge 3 ] || { echo "usage: $0 BUILD_FOLDER REAL_FOLDER TRUTH_FOLDER [OUTPUT_FOLDER]" >&2; exit 2; }
real=$(cd "$2" && pwd) truth=$(cd "$3" && pwd)
build=$1 output=${4:-}
set -- "$build" ${output:+"$output"}
source "$(dirname "$0")/start_run.sh"
start_run orthograft-searches "$@"
here=$root/examples/accuracy
py=/usr/bin/python3
start=$SECONDS

# The workflow's DIAMOND calls, timed one by one.
cat > "$out/diamond" <<'WRAP'
#!/usr/bin/env bash
exec /usr/bin/time -a -o "$(dirname "$0")/$(cat "$(dirname "$0")/current").times" -f "%U	%S	%e	$*" diamond "$@"
WRAP
chmod +x "$out/diamond"

# run SET VARIANT EMPTY_COLLECTION YAML
run() {
  local d=$out/$1/$2
  mkdir -p "$d/collection"
  # The contents: a collection given as a symbolic link stays untouched.
  cp -r "$3/." "$d/collection/"
  echo "$1/$2/diamond" > "$out/current"
  # The source configuration with this run's folders, programs and search mode.
  sed -e "s#^collection: .*#collection: $d/collection#" -e "s#^work: .*#work: $d/work#" \
      -e "s#^programs: .*#programs: {orthograft: $orthograft, protsieve: $protsieve, diamond: $out/diamond}#" \
      -e '/^search:/d' "$4" > "$d/workflow.yaml"
  if [ "$2" = before ]; then
    echo "search: {sensitivity: very-sensitive, evalue: 1e-5, max_target_seqs: 500}" >> "$d/workflow.yaml"
  else
    echo "search: {evalue: 1e-5, max_target_seqs: 500}" >> "$d/workflow.yaml"
  fi
  local t0=$SECONDS workflow_root=$root
  [ "$2" != before ] || workflow_root=$before_root
  (cd "$d" && /usr/bin/time -f "%U %S %e" -o time.txt "$workflow_root/workflow/run" workflow.yaml --cores "$cores" \
     > workflow.log 2>&1) || { tail -40 "$d/workflow.log" >&2; exit 1; }
  echo "$1 $2: workflow $((SECONDS - t0)) s (user, sys, wall: $(cat "$d/time.txt"))"
}

rows=()
for set in ${SETS:-real prokaryote eukaryote}; do
  for variant in ${VARIANTS:-before after}; do
    d=$out/$set/$variant
    if [ "$set" = real ]; then
      run "$set" "$variant" "$real/empty" "$real/workflow.yaml"
      pairs=$(awk '/^  - \{name:/ { s = $3; sub(/,$/, "", s) } /targets:/ { t = $0; sub(/.*\[/, "", t); sub(/\].*/, "", t);
                   n = split(t, ts, ","); for (i = 1; i <= n; i++) print s ":" ts[i] }' "$d/workflow.yaml")
      first=1
      for pair in $pairs; do
        s=${pair%%:*} t=${pair#*:} p=$real/proteinortho/${pair%%:*}_${pair#*:}
        $py "$here/compare.py" --collection "$d/collection" --proteinortho "$p/po.proteinortho.tsv" \
          --copies "$d/work/sieved/dup" "$s:$t" | awk -v first=$first 'NR > 1 || first'
        first=0
      done > "$d/f1.tsv"
    else
      run "$set" "$variant" "$truth/$set/empty" "$truth/$set/workflow.yaml"
      targets=$(awk -F'\t' '$2 == "target" { print $1 }' "$truth/$set/sim/species.tsv")
      tables=$(for t in $targets; do printf '%s:%s ' "$t" "$d/collection/orth/$t.orth"; done)
      # shellcheck disable=SC2086  # one argument per target
      $py "$here/truth.py" score --sim "$truth/$set/sim" --collection "$d/collection" --setting "$set" \
        --workflow $tables --paralogs "$d/collection/para/$(awk -F"\t" '$2 == "added" { print $1 }' "$truth/$set/sim/species.tsv").para" > "$d/f1.tsv"
    fi
    rows+=(--run "$set" "$variant" "$d")
  done
done

[ "${VARIANTS:-before after}" != "before after" ] ||
  PYTHONPATH=$root/workflow/scripts:$here $py "$here/searches.py" "${rows[@]}" --truth "$truth" \
    --tsv "$out/searches.tsv" | tee "$out/searches.md"
echo "== whole run: $((SECONDS - start)) s; results in $out"
