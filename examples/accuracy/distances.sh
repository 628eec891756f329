#!/usr/bin/env bash
# Measures the workflow's orthologs against proteinortho's at several
# evolutionary distances, and the automatic weight thresholds with them
# (docs/accuracy.md, "Orthologs at every distance"):
#
#   examples/accuracy/distances.sh BUILD_FOLDER [OUTPUT_FOLDER]
#
# BUILD_FOLDER holds orthograft/orthograft and protsieve/protsieve.
# OUTPUT_FOLDER (default: a new folder in /tmp) receives:
#   packages/     the data packages, unpacked (not installed)
#   genes/        the proteome of every genome and its genes
#   collection/   the targets, with the added species after the workflow run
#   proteinortho/ one proteinortho run per (added species, target)
#   workflow.tsv  precision and recall of the workflow's run (automatic thresholds)
#   sweep_candidates.tsv  the same for orthograft -O from 0.05 to 0.90, per
#                 pair and candidate choice (every hit, or chosen by rank)
#   sweep.tsv     the rows of the workflow's own candidate choice
#   modes.tsv     search time and accuracy for each DIAMOND sensitivity mode
#                 (left out with MODES=0 in the environment)
#   pairs.md, modes.md, rule.md   the tables of docs/accuracy.md
# Installs what it needs with apt-get (as root) when missing.
#
# Genomes: complete chromosomes (no plasmids) that Debian packages ship.
# Where a package ships the genome alone, genes are called by prodigal as
# examples/make_examples.sh does; where it ships an annotation (GenBank CDS
# translations, a GFF3), its proteins and genes are taken (genomes.py).
set -euo pipefail

source "$(dirname "$0")/start_run.sh"
start_run orthograft-distances "$@"
here=$root/examples/accuracy
py=/usr/bin/python3
start=$SECONDS

"$root/scripts/deps.sh" snakemake diamond-aligner proteinortho prodigal python3 python3-yaml \
  python3-matplotlib python3-jsonschema xz-utils sibelia-examples ragout-examples kleborate-examples bowtie-examples

# Packages that only ship data are unpacked, not installed: cct-examples
# would bring a Java runtime (through cgview) that nothing here runs.
pkgs=$out/packages
mkdir -p "$pkgs/root"
for p in cct-examples minia gbrowse-data; do
  (cd "$pkgs" && { apt-get download "$p" > /dev/null 2>&1 || { apt-get update -qq && apt-get download "$p"; }; })
done
for f in "$pkgs"/*.deb; do dpkg-deb -x "$f" "$pkgs/root"; done
find "$pkgs" -maxdepth 1 -name "*.deb" -printf "%f\n" | sort

# name, kind, sequence, files:
#   fasta    prodigal's genes of the sequence (accession or first word of the
#            header; the first sequence of that name in the file)
#   genbank  the CDS translations of the record of that accession
#   gff3     the GFF3's CDS translated from the FASTA files that follow it
doc=/usr/share/doc
cct=$pkgs/root/usr/share/doc/cct/examples/sample_projects/sample_project_2
yeast=$pkgs/root/var/lib/gbrowse/databases
genomes="saureus_n315 fasta NC_002745.2 $doc/sibelia/examples/Sibelia/Staphylococcus_aureus/Staphylococcus.fasta.gz
saureus_nctc8325 fasta NC_007795.1 $doc/sibelia/examples/C-Sibelia/Staphylococcus_aureus/NCTC8325.fasta.gz
hpylori_f32 fasta NC_017366.1 $doc/sibelia/examples/Sibelia/Helicobacter_pylori/Helicobacter_pylori.fasta.gz
hpylori_g94 fasta NC_017371.1 $doc/sibelia/examples/Sibelia/Helicobacter_pylori/Helicobacter_pylori.fasta.gz
ecoli_mg1655 fasta K-12-MG1655 $doc/ragout/examples/E.Coli/references/MG1655-K12.fasta.gz
ecoli_536 fasta NC_008253.1 $doc/bowtie/examples/genomes/NC_008253.fna.gz
kpneumoniae_hs11286 fasta CP003200.1 $doc/kleborate/examples/data/Klebs_HS11286.fna.xz
kpneumoniae_ntuh fasta AP006725.1 $doc/kleborate/examples/data/NTUH-K2044.fna.xz
baphidicola_ll01 fasta NC_017255.1 $pkgs/root/usr/share/doc/minia/test/buchnera.fasta.gz
rdenitrificans_och114 genbank NC_008209 $pkgs/root/usr/share/cct/lib/scripts/get_cds/test_input/R_denitrificans.gbk
mthermautotrophicus_dh genbank NC_000916 $cct/reference_genome/Methanobacterium_thermoautotrophicum.gbk.gz
mmaripaludis_s2 genbank NC_005791 $cct/comparison_genomes/Methanococcus_maripaludis.gbk.gz
scerevisiae_s288c gff3 - $yeast/yeast_chr1+2/yeast_chr1+2.gff3 $yeast/yeast_scaffolds/chr1.fa $yeast/yeast_scaffolds/chr2.fa"
targets="saureus_n315 hpylori_f32 ecoli_mg1655 kpneumoniae_hs11286 mthermautotrophicus_dh"
# added species: its targets. Distances (distances.py names them): strains
# of one species; E. coli and Klebsiella, one family (Enterobacteriaceae);
# Buchnera and both, one order (Enterobacterales); Roseobacter (an
# alphaproteobacterium) and both, one phylum; the two methanogens, one
# phylum (Methanobacteriota, classes Methanococci and Methanobacteria);
# S. aureus, H. pylori and the Enterobacteriaceae, different phyla; yeast
# (chromosomes I and II) against a bacterium and an archaeon, other domains.
additions="saureus_nctc8325:saureus_n315,ecoli_mg1655,kpneumoniae_hs11286
hpylori_g94:hpylori_f32,saureus_n315,ecoli_mg1655
ecoli_536:ecoli_mg1655,kpneumoniae_hs11286,hpylori_f32,saureus_n315
kpneumoniae_ntuh:kpneumoniae_hs11286,ecoli_mg1655
baphidicola_ll01:ecoli_mg1655,kpneumoniae_hs11286
rdenitrificans_och114:ecoli_mg1655,kpneumoniae_hs11286
mmaripaludis_s2:mthermautotrophicus_dh
scerevisiae_s288c:ecoli_mg1655,mthermautotrophicus_dh"
# The rule was chosen on these pairs only (5 of 19), before the pairs of
# Buchnera, Roseobacter, the methanogens and yeast were added; all others
# are held out.
training="saureus_nctc8325:saureus_n315 hpylori_g94:hpylori_f32 kpneumoniae_ntuh:ecoli_mg1655
hpylori_g94:saureus_n315 saureus_nctc8325:ecoli_mg1655"
pairs=$(for line in $additions; do for t in $(echo "${line#*:}" | tr , ' '); do printf '%s:%s ' "${line%%:*}" "$t"; done; done)

echo "== genes"
mkdir -p "$out/genes"
# annotation FILE and workflow annotation kind of each species
declare -A annotation kind
while read -r name how acc file more; do
  g=$out/genes/$name note=
  case $how in
    fasta)
      case $file in *.xz) cat="xzcat" ;; *) cat="zcat" ;; esac
      # Headers are >gi|..|ref|ACCESSION| ... or >ACCESSION ...; each sequence
      # is renamed to its accession, so proteins are ACCESSION_N.
      $cat "$file" | awk -v acc="$acc" '
        /^>/ { h = substr($0, 2); if (h ~ /\|ref\|/) { split(h, f, "|"); id = f[4] } else { split(h, f, " "); id = f[1] }
               keep = (id == acc && !seen); if (keep) { seen = 1; print ">" acc }; next }
        keep' > "$g.fna"
      [ -s "$g.fna" ] || { echo "$acc not found in $file" >&2; exit 1; }
      prodigal -q -i "$g.fna" -a "$g.faa" -f gff -o "$g.gff"
      annotation[$name]=$g.gff kind[$name]=gff3 ;;
    genbank)
      note=$($py "$here/genomes.py" genbank "$file" "$acc" "$g.faa" "$g.genes.tsv")
      annotation[$name]=$g.genes.tsv kind[$name]=table ;;
    gff3)
      # shellcheck disable=SC2086  # the FASTA files
      note=$($py "$here/genomes.py" gff3 "$file" "$g.faa" "$g.genes.tsv" $more)
      annotation[$name]=$g.genes.tsv kind[$name]=table ;;
  esac
  printf '%-22s %-8s %-12s %5s proteins%s\n' "$name" "$how" "$acc" "$(grep -c '^>' "$g.faa")" "${note:+ ($note)}"
done <<< "$genomes"

echo "== collection of the targets"
# Only what orthograft needs of a target to weigh links against it: its
# genes, its proteome, and empty ortholog and paralog tables; the workflow
# makes its matrix against itself. A protein of prodigal is a gene of its own;
# an annotated genome's genes are those of its annotation.
c=$out/collection
# shellcheck disable=SC2086  # one argument per target
target_collection "$c" "$out/genes" $targets
for t in $targets; do
  [ "${kind[$t]}" != table ] || { printf 'protein_id\tgene_id\n'; cat "${annotation[$t]}"; } > "$c/info/$t.txt"
done
cp -r "$c" "$out/empty"

echo "== workflow, automatic thresholds (log: $out/snakemake.log)"
{ echo "collection: $c"
  echo "config_ini: config.ini"
  echo "species_list: species.txt"
  echo "work: $out/work"
  echo "programs: {orthograft: $orthograft, protsieve: $protsieve}"
  echo "threads: $cores"
  echo "search: {sensitivity: very-sensitive, evalue: 1e-5, max_target_seqs: 500}"
  echo "add:"
  for line in $additions; do
    s=${line%%:*}
    echo "  - {name: $s, proteome: $out/genes/$s.faa, annotation: ${annotation[$s]}, annotation_kind: ${kind[$s]},"
    echo "     targets: [${line#*:}]}"
  done; } > "$out/workflow.yaml"
t0=$SECONDS
(cd "$out" && snakemake -s "$root/workflow/Snakefile" --configfile workflow.yaml -j "$cores" > snakemake.log 2>&1) ||
  { tail -40 "$out/snakemake.log" >&2; exit 1; }
echo "workflow: $((SECONDS - t0)) s"

echo "== proteinortho, one run per pair (logs in $out/proteinortho)"
t0=$SECONDS
mkdir -p "$out/proteinortho/faa"
for f in "$out"/genes/*.faa; do
  # proteinortho refuses '*'; prodigal ends every protein with one.
  sed -e 's/\*$//' -e '/^$/d' "$f" > "$out/proteinortho/faa/$(basename "$f")"
done
for pair in $pairs; do
  s=${pair%%:*} t=${pair#*:}
  d=$out/proteinortho/${s}_$t
  mkdir -p "$d"
  (cd "$d" && proteinortho6.pl -project=po -p=diamond -cpus="$cores" -silent \
     "$out/proteinortho/faa/$s.faa" "$out/proteinortho/faa/$t.faa" > proteinortho.log 2>&1) ||
    { tail -20 "$d/proteinortho.log" >&2; exit 1; }
done
echo "proteinortho: $((SECONDS - t0)) s"

# compare SOURCE TARGET COLLECTION [TABLE]: compare.py's rows against the pair's proteinortho run.
compare() {
  local d=$out/proteinortho/${1}_$2
  $py "$here/compare.py" --collection "$3" --proteinortho "$d/po.proteinortho.tsv" --graph "$d/po.proteinortho-graph" \
    --copies "$out/work/sieved/dup" "$1:$2${4:+:$4}"
}

echo "== accuracy of the workflow's run"
first=1
for pair in $pairs; do
  s=${pair%%:*} t=${pair#*:}
  compare "$s" "$t" "$c" | awk -v first=$first 'NR > 1 || first'
  first=0
done > "$out/workflow.tsv"

echo "== orthograft -O sweep, for each candidate choice"
# On the workflow's score matrices, with the targets' tables as they were
# before the workflow appended to them, each run writing its pairs apart
# (-W). The candidate choices: every hit (all), and the hits of gene pairs
# within a fraction of both genes' best scores (reciprocal:F), through the
# view the workflow makes (workflow/scripts/candidates.py).
t0=$SECONDS
cp -r "$c" "$out/sweep"
cp "$out"/empty/orth/* "$out/sweep/orth/"
choices="all reciprocal:1 reciprocal:0.95 reciprocal:0.9 reciprocal:0.85 reciprocal:0.8 reciprocal:0.75 reciprocal:0.7"
first=1
for choice in $choices; do
  for pair in $pairs; do
    s=${pair%%:*} t=${pair#*:}
    config=config.ini
    if [ "$choice" != all ]; then
      view=views/${choice#*:}/${s}_$t config=$view/config.ini
      (cd "$out/sweep" && $py "$root/workflow/scripts/candidates.py" matrices . config.ini "$s" "$t" "$view" \
         --within "${choice#*:}" 2>> views.log && $py "$root/workflow/scripts/candidates.py" config . config.ini "$view")
    fi
    for orth in 0.05 0.10 0.15 0.20 0.25 0.30 0.35 0.40 0.45 0.50 0.55 0.60 0.65 0.70 0.75 0.80 0.85 0.90; do
      file=sweep_${s}_${t}_$orth.orth
      (cd "$out/sweep" && "$orthograft" -G0 "-O$orth" "-W$file" "$s" "$t" "$config" > "$file.log" 2>&1) ||
        { cat "$out/sweep/$file.log" >&2; exit 1; }
      compare "$s" "$t" "$out/sweep" "$out/sweep/orth/$file" |
        awk -v orth="$orth" -v choice="$choice" -v first=$first \
          'NR == 1 { if (first) print "candidates\torth\t" $0; next } { print choice "\t" orth "\t" $0 }'
      first=0
    done
  done
done > "$out/sweep_candidates.tsv"
# distances.py's sweep: every hit a candidate, orthograft as it stands.
awk -F'\t' -v OFS='\t' 'NR == 1 || $1 == "all" { $1 = ""; sub(/^\t/, ""); print }' \
  "$out/sweep_candidates.tsv" > "$out/sweep.tsv"
echo "sweep: $((SECONDS - t0)) s"

if [ "${MODES:-1}" = 1 ]; then
echo "== DIAMOND sensitivity modes"
# The pairs' searches in both directions again, in each mode, with the
# workflow's other settings; the matrices of each species against itself
# stay those of the workflow's run. The thresholds are the automatic ones
# of each mode's matrices.
t0=$SECONDS
mkdir -p "$out/modes"
first=1
for mode in fast sensitive more-sensitive very-sensitive ultra-sensitive; do
  m=$out/modes/$mode
  cp -r "$out/sweep" "$m"
  rm -f "$m"/orth/sweep_* "$m"/*.log
  for pair in $pairs; do
    s=${pair%%:*} t=${pair#*:}
    seconds=0
    for ab in "$s $t" "$t $s"; do
      read -r a b <<< "$ab"
      began=$(date +%s.%N)
      diamond blastp --quiet --query "$out/work/sieved/$a.faa" --db "$out/work/db/$b.dmnd" --out "$m/${a}_$b.m8" \
        --"$mode" --evalue 1e-5 --max-target-seqs 500 --threads "$cores" --outfmt 6 qseqid sseqid bitscore evalue
      seconds=$(awk -v s="$seconds" -v b="$began" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", s + e - b }')
      $py "$root/workflow/scripts/scores.py" "$m/${a}_$b.m8" "$m/scores/${a}_$b.tab"
    done
    options=$(PYTHONPATH=$root/workflow/scripts $py "$root/workflow/scripts/thresholds.py" \
      "$m/scores/${s}_$t.tab" "$m/scores/${t}_$s.tab" "$m/scores/${s}_$s.tab" --tsv "$m/${s}_$t.thresholds.tsv" 2>/dev/null)
    # shellcheck disable=SC2086  # none, one or two options
    (cd "$m" && "$orthograft" -G0 $options "-Wmode_${s}_$t.orth" "$s" "$t" config.ini > "mode_${s}_$t.log" 2>&1) ||
      { cat "$m/mode_${s}_$t.log" >&2; exit 1; }
    compare "$s" "$t" "$m" "$m/orth/mode_${s}_$t.orth" |
      awk -v mode="$mode" -v sec="$seconds" -v orth="${options:-default}" -v first=$first \
        'NR == 1 { if (first) print "mode\tsearch_s\torth_option\t" $0; next } { print mode "\t" sec "\t" orth "\t" $0 }'
    first=0
  done
done > "$out/modes.tsv"
echo "modes: $((SECONDS - t0)) s"
fi

echo "== tables"
modes=()
[ ! -f "$out/modes.tsv" ] || modes=(--modes "$out/modes.tsv")
thresholds=$(for pair in $pairs; do s=${pair%%:*} t=${pair#*:}; echo "$pair:$out/work/results/$s/$t.thresholds.tsv"; done)
# shellcheck disable=SC2086
PYTHONPATH=$root/workflow/scripts $py "$here/distances.py" --workflow "$out/workflow.tsv" --sweep "$out/sweep.tsv" \
  "${modes[@]}" --training $training --thresholds $thresholds --out "$out"
echo "== whole run: $((SECONDS - start)) s; results in $out"
