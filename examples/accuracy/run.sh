#!/usr/bin/env bash
# Measures the workflow's orthologs against proteinortho's on the example
# data (docs/accuracy.md):
#
#   examples/accuracy/run.sh BUILD_FOLDER [OUTPUT_FOLDER]
#
# BUILD_FOLDER holds orthograft/orthograft and protsieve/protsieve.
# OUTPUT_FOLDER (default: a new folder in /tmp) receives a copy of the
# example collection with the species of examples/workflow.yaml added by the
# workflow, proteinortho's run on the same proteomes, and
#   accuracy.tsv  precision and recall of each (added species, target)
#   sweep.tsv     the same for orthograft's orthology threshold -O from 0.3
#                 to 0.8, on the starting ortholog tables
# Installs snakemake, diamond-aligner, proteinortho and matplotlib when missing.
set -euo pipefail

source "$(dirname "$0")/start_run.sh"
start_run orthograft-accuracy "$@"
compare="python3 $root/examples/accuracy/compare.py"

"$root/scripts/deps.sh" snakemake diamond-aligner proteinortho python3 python3-yaml python3-matplotlib python3-jsonschema

echo "== workflow (log: $out/snakemake.log)"
# The workflow configuration names the proteomes relative to the project
# folder; the link lets snakemake run in the output folder, where it keeps
# its own state.
ln -s "$root/examples" "$out/examples"
cp -r "$root/examples/collection" "$out/collection"
cat > "$out/override.yaml" <<EOF
collection: $out/collection
work: $out/workflow-work
programs: {orthograft: $orthograft, protsieve: $protsieve}
threads: $cores
EOF
(cd "$out" && snakemake -s "$root/workflow/Snakefile" --configfile examples/workflow.yaml override.yaml \
   -j "$cores" > snakemake.log 2>&1) || { tail -40 "$out/snakemake.log" >&2; exit 1; }
pairs=$(python3 -c '
import sys, yaml
config = yaml.safe_load(open(sys.argv[1]))
print(" ".join(a["name"] + ":" + t for a in config["add"] for t in a["targets"]))' "$root/examples/workflow.yaml")

echo "== proteinortho on the same proteomes (log: $out/proteinortho/proteinortho.log)"
mkdir "$out/proteinortho"
for f in "$out"/collection/proteins/*.faa.gz; do
  # proteinortho refuses '*'; prodigal ends every protein with one.
  zcat "$f" | sed -e 's/\*$//' -e '/^$/d' > "$out/proteinortho/$(basename "$f" .gz)"
done
(cd "$out/proteinortho" && proteinortho6.pl -project=po -p=diamond -cpus="$cores" -silent ./*.faa \
   > proteinortho.log 2>&1) || { tail -20 "$out/proteinortho/proteinortho.log" >&2; exit 1; }
po=(--proteinortho "$out/proteinortho/po.proteinortho.tsv" --graph "$out/proteinortho/po.proteinortho-graph"
    --copies "$out/workflow-work/sieved/dup")

echo "== accuracy"
# shellcheck disable=SC2086
$compare --collection "$out/collection" "${po[@]}" $pairs > "$out/accuracy.tsv"
column -t "$out/accuracy.tsv"

echo "== orthology threshold sweep"
# On a copy of the collection with the targets' ortholog tables as they were
# before the workflow appended to them, each run writing its pairs apart (-W).
cp -r "$out/collection" "$out/sweep"
cp "$root"/examples/collection/orth/* "$out/sweep/orth/"
first=1
for orth in 0.3 0.4 0.5 0.6 0.7 0.8; do
  for pair in $pairs; do
    s=${pair%%:*} t=${pair#*:}
    file=sweep_${s}_${t}_$orth.orth
    (cd "$out/sweep" && "$orthograft" -G0 "-O$orth" "-W$file" "$s" "$t" config.ini > "$file.log" 2>&1) \
      || { cat "$out/sweep/$file.log" >&2; exit 1; }
    $compare --collection "$out/sweep" "${po[@]}" "$s:$t:$out/sweep/orth/$file" |
      awk -v orth="$orth" -v first=$first 'NR == 1 { if (first) print "orth\t" $0; next } { print orth "\t" $0 }'
    first=0
  done
done > "$out/sweep.tsv"
grep -E '^(orth|[0-9.]+	[^	]+	[^	]+	proteinortho_groups)' "$out/sweep.tsv" | column -t

echo "== results in $out"
