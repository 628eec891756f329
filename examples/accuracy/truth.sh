#!/usr/bin/env bash
# Measures the workflow's orthologs and paralogs against the exact truth of
# simulated proteomes, beside proteinortho's and plain reciprocal best hits
# (docs/accuracy.md, "Against the truth"):
#
#   examples/accuracy/truth.sh BUILD_FOLDER [OUTPUT_FOLDER]
#
# BUILD_FOLDER holds orthograft/orthograft and protsieve/protsieve. SEED
# (default 1) and SETTINGS (default "prokaryote eukaryote") in the
# environment choose the simulations. OUTPUT_FOLDER (default: a new folder
# in /tmp) receives, per setting:
#   SETTING/sim/          the simulated proteomes and their truth (simulate.py)
#   SETTING/collection/   the six targets, with the added species after the workflow run
#   SETTING/proteinortho/ one proteinortho run per (added species, target)
#   SETTING/sweep/        orthograft again on the workflow's matrices, per
#                         candidate choice and -O
#   SETTING/rows.tsv      precision, recall and F1 of every method (truth.py)
#   SETTING/pairs.tsv     the divergence of each pair, from the workflow's run
#   SETTING/errors.tsv    the workflow's wrong and missed pairs by kind
# and rows.tsv, pairs.tsv, errors.tsv, truth.md and truth.png over both
# settings; examples/accuracy/fit.py fits the rules on these and
# distances.sh's output.
# Installs what it needs with apt-get (as root) when missing.
set -euo pipefail

source "$(dirname "$0")/start_run.sh"
start_run orthograft-truth "$@"
here=$root/examples/accuracy
py=/usr/bin/python3
start=$SECONDS
seed=${SEED:-1}

"$root/scripts/deps.sh" snakemake diamond-aligner proteinortho indelible python3 python3-yaml \
  python3-matplotlib python3-jsonschema

# The candidate choices of the sweep: every hit (all), and gene pairs within
# a fraction of both genes' best scores (rankF).
choices="all rank1 rank0.95 rank0.9 rank0.85 rank0.8 rank0.75 rank0.7"
grid="0.05 0.10 0.15 0.20 0.25 0.30 0.35 0.40 0.45 0.50 0.55 0.60 0.65 0.70 0.75 0.80 0.85 0.90"

for setting in ${SETTINGS:-prokaryote eukaryote}; do
  d=$out/$setting
  mkdir -p "$d"
  echo "== $setting: simulation (seed $seed)"
  t0=$SECONDS
  $py "$here/simulate.py" --setting "$setting" --seed "$seed" --out "$d/sim" > "$d/simulate.log" 2>&1 ||
    { tail -20 "$d/simulate.log" >&2; exit 1; }
  echo "simulation: $((SECONDS - t0)) s"
  added=$(awk -F'\t' '$2 == "added" { print $1 }' "$d/sim/species.tsv")
  targets=$(awk -F'\t' '$2 == "target" { print $1 }' "$d/sim/species.tsv")

  echo "== $setting: collection of the targets"
  # Each protein of the simulation is a gene of its own.
  c=$d/collection
  # shellcheck disable=SC2086  # one argument per target
  target_collection "$c" "$d/sim/proteomes" $targets
  cp -r "$c" "$d/empty"

  echo "== $setting: workflow (log: $d/workflow.log)"
  { echo "collection: $c"
    echo "work: $d/work"
    echo "programs: {orthograft: $orthograft, protsieve: $protsieve}"
    echo "threads: $cores"
    echo "add:"
    echo "  - {name: $added, proteome: $d/sim/proteomes/$added.faa, annotation_kind: none,"
    echo "     targets: [$(echo $targets | tr ' ' ,)]}"; } > "$d/workflow.yaml"
  t0=$SECONDS
  (cd "$d" && "$root/workflow/run" workflow.yaml --cores "$cores" > workflow.log 2>&1) ||
    { tail -40 "$d/workflow.log" >&2; exit 1; }
  echo "workflow: $((SECONDS - t0)) s"
  { printf 'setting\ttarget\tdistance\tdivergence\treciprocal_best_hits\torth\n'
    for t in $targets; do
      printf '%s\t%s\t%s\t' "$setting" "$t" "$(awk -F'\t' -v t="$t" '$1 == t { print $3 }' "$d/sim/species.tsv")"
      awk -F'\t' 'NR == 2 { print $1 "\t" $2 "\t" $3 }' "$d/work/results/$added/$t.thresholds.tsv"
    done; } > "$d/pairs.tsv"

  echo "== $setting: proteinortho, one run per pair"
  t0=$SECONDS
  for t in $targets; do
    p=$d/proteinortho/$t
    mkdir -p "$p"
    (cd "$p" && proteinortho6.pl -project=po -p=diamond -cpus="$cores" -silent \
       "$d/sim/proteomes/$added.faa" "$d/sim/proteomes/$t.faa" > proteinortho.log 2>&1) ||
      { tail -20 "$p/proteinortho.log" >&2; exit 1; }
  done
  echo "proteinortho: $((SECONDS - t0)) s"

  echo "== $setting: orthograft -O sweep, for each candidate choice"
  t0=$SECONDS
  s=$d/sweep
  cp -r "$c" "$s"
  cp "$d"/empty/orth/* "$s/orth/"
  : > "$d/sweep.list"
  for choice in $choices; do
    for t in $targets; do
      config=config.ini
      if [ "$choice" != all ]; then
        view=views/$choice/$t config=$view/config.ini
        (cd "$s" && $py "$root/workflow/scripts/candidates.py" matrices . config.ini "$added" "$t" "$view" \
           --within "${choice#rank}" 2>> views.log && $py "$root/workflow/scripts/candidates.py" config . config.ini "$view")
      fi
      for orth in $grid; do
        file=sweep_${choice}_${t}_$orth.orth
        (cd "$s" && "$orthograft" -G0 "-O$orth" "-W$file" "$added" "$t" "$config" > /dev/null 2>&1) ||
          { echo "orthograft failed: $choice $t $orth" >&2; exit 1; }
        printf '%s\t%s\t%s\t%s\n' "$choice" "$orth" "$t" "$s/orth/$file" >> "$d/sweep.list"
      done
    done
  done
  echo "sweep: $((SECONDS - t0)) s"

  echo "== $setting: scores against the truth"
  workflow_tables=$(for t in $targets; do printf '%s:%s ' "$t" "$c/orth/$t.orth"; done)
  po_tables=$(for t in $targets; do printf '%s:%s ' "$t" "$d/proteinortho/$t/po.proteinortho.tsv"; done)
  # shellcheck disable=SC2086  # one argument per target
  $py "$here/truth.py" score --sim "$d/sim" --collection "$c" --setting "$setting" \
    --workflow $workflow_tables --proteinortho $po_tables --sweep "$d/sweep.list" \
    --paralogs "$c/para/$added.para" > "$d/rows.tsv"
  # shellcheck disable=SC2086
  $py "$here/truth.py" errors --sim "$d/sim" --collection "$c" --setting "$setting" \
    --copies "$d/work/sieved/dup" --workflow $workflow_tables > "$d/errors.tsv"
done

echo "== tables"
settings=(${SETTINGS:-prokaryote eukaryote})
{ head -1 "$out/${settings[0]}/rows.tsv"; for s in "${settings[@]}"; do tail -n +2 "$out/$s/rows.tsv"; done; } > "$out/rows.tsv"
{ head -1 "$out/${settings[0]}/pairs.tsv"; for s in "${settings[@]}"; do tail -n +2 "$out/$s/pairs.tsv"; done; } > "$out/pairs.tsv"
{ head -1 "$out/${settings[0]}/errors.tsv"; for s in "${settings[@]}"; do tail -n +2 "$out/$s/errors.tsv"; done; } > "$out/errors.tsv"
$py "$here/truth.py" markdown --rows "$out/rows.tsv" | tee "$out/truth.md"
$py "$here/truth.py" figure --rows "$out/rows.tsv" --png "$out/truth.png"
echo "== whole run: $((SECONDS - start)) s; results in $out"
