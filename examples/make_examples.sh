#!/usr/bin/env bash
# Makes the example data of the species-addition workflow from genomes that
# Debian ships, so that every file can be traced back and made again:
#
#   examples/make_examples.sh [PROTSIEVE]
#
# PROTSIEVE is the protsieve binary (default: protsieve on PATH). The script
# installs prodigal, diamond-aligner and sibelia-examples when missing
# (scripts/deps.sh, as root), and rewrites examples/proteomes/ and
# examples/collection/ from scratch (the same bytes on every run).
#
# Sources. Every genome comes from the Debian package sibelia-examples,
# version 3.0.7+dfsg-3 (example data of the Sibelia comparative genomics
# tool; the sequences are NCBI RefSeq records), files below
# /usr/share/doc/sibelia/examples/:
#   Sibelia/Staphylococcus_aureus/Staphylococcus.fasta.gz
#       NC_002745.2  Staphylococcus aureus subsp. aureus N315     -> saureus_n315
#       NC_017331.1  Staphylococcus aureus subsp. aureus TW20     -> saureus_tw20
#   C-Sibelia/Staphylococcus_aureus/NCTC8325.fasta.gz
#       NC_007795.1  Staphylococcus aureus subsp. aureus NCTC 8325 -> saureus_nctc8325
#   Sibelia/Helicobacter_pylori/Helicobacter_pylori.fasta.gz
#       NC_017366.1  Helicobacter pylori F32                     -> hpylori_f32
#       NC_017371.1  Helicobacter pylori Gambia94/24             -> hpylori_g94
# (each a complete chromosome; plasmids are not in the files).
#
# Genes: prodigal 2.6.3 (Debian prodigal 1:2.6.3-6), single-genome mode,
# translation table 11: `prodigal -i GENOME -a PROTEOME -f gff -o GFF`.
# Before that each sequence header is cut to its accession, so the proteins
# are named ACCESSION_N (NC_007795.1_1, ...), unique across the collection.
# The proteomes keep prodigal's headers and its final '*'. Each protein is a
# gene of its own: gene identifier "gene-" + protein identifier, as the
# workflow's gene info step makes it from prodigal's GFF (whose CDS features
# have no parent gene).
#
# Species to add (examples/proteomes/NAME.faa.gz, NAME.gff.gz):
#   saureus_nctc8325 and hpylori_g94.
# Starting collection (examples/collection/): saureus_n315, saureus_tw20,
# hpylori_f32, with
#   proteins/NAME.faa.gz   prodigal's proteome
#   info/NAME.txt          protein_id TAB gene_id
#   scores/NAME_NAME.tab   each species against itself, made exactly as the
#                          workflow makes score matrices: protsieve (copies
#                          of identical sequences removed), DIAMOND 2.1.3
#                          blastp --very-sensitive --evalue 1e-5
#                          --max-target-seqs 500, converted by the workflow's
#                          workflow/scripts/scores.py (bit score rounded
#                          half up)
#   orth/NAME.orth         orthologs of NAME's genes in the other two species
#   para/NAME.para         paralogs of NAME's genes
# The ortholog and paralog tables come from the same all-against-all DIAMOND
# searches (all nine ordered pairs of the collection's species):
#   orthologs: reciprocal best hits between two species: the hit of
#     largest bit score of each protein in the other species (all hits tied
#     at that score count), kept when each protein is the other's best hit,
#     E-value <= 1e-10 in both directions and the alignment covers at least
#     50% of both proteins (qcovhsp, scovhsp) in both directions;
#   paralogs: hits between two different proteins of one species with
#     E-value <= 1e-10 and at least 50% coverage of both proteins, in either
#     direction;
#   copies that protsieve removed (identical sequences) are not searched:
#     each is a paralog of the protein kept for it and of its other copies,
#     and shares the kept protein's orthologs.
# Every pair is written in both species' tables (orthologs) or in both
# directions (paralogs), gene identifiers, sorted.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
protsieve=${1:-protsieve}
command -v "$protsieve" >/dev/null || { echo "protsieve not found: give its path as the first argument" >&2; exit 1; }
protsieve=$(command -v "$protsieve")

"$root/scripts/deps.sh" prodigal diamond-aligner sibelia-examples python3

examples=/usr/share/doc/sibelia/examples
threads=$(( $(nproc) < 2 ? $(nproc) : 2 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name accession source-file
genomes="saureus_n315 NC_002745.2 Sibelia/Staphylococcus_aureus/Staphylococcus.fasta.gz
saureus_tw20 NC_017331.1 Sibelia/Staphylococcus_aureus/Staphylococcus.fasta.gz
saureus_nctc8325 NC_007795.1 C-Sibelia/Staphylococcus_aureus/NCTC8325.fasta.gz
hpylori_f32 NC_017366.1 Sibelia/Helicobacter_pylori/Helicobacter_pylori.fasta.gz
hpylori_g94 NC_017371.1 Sibelia/Helicobacter_pylori/Helicobacter_pylori.fasta.gz"
added="saureus_nctc8325 hpylori_g94"
collection="saureus_n315 saureus_tw20 hpylori_f32"

echo "== genes (prodigal)"
while read -r name accession file; do
  # Headers look like >gi|88193823|ref|NC_007795.1| Staphylococcus ...
  zcat "$examples/$file" | awk -v acc="$accession" '
    /^>/ { split($0, f, "|"); keep = (f[4] == acc); if (keep) { sub(/^ +/, "", f[5]); print ">" acc " " f[5] }; next }
    keep' > "$work/$name.fna"
  [ -s "$work/$name.fna" ] || { echo "$accession not found in $examples/$file" >&2; exit 1; }
  prodigal -q -i "$work/$name.fna" -a "$work/$name.faa" -f gff -o "$work/$name.gff"
  printf '%-18s %s  %s proteins\n' "$name" "$accession" "$(grep -c '^>' "$work/$name.faa")"
done <<< "$genomes"

# Made aside and put in place at the end, so that a failed run leaves the
# shipped data as they were.
out_p="$work/out/proteomes" out_c="$work/out/collection"
mkdir -p "$out_p" "$out_c"/{proteins,info,orth,para,scores}
for name in $added; do
  gzip -9 -n -c "$work/$name.faa" > "$out_p/$name.faa.gz"
  gzip -9 -n -c "$work/$name.gff" > "$out_p/$name.gff.gz"
done

cat > "$out_c/config.ini" <<'EOF'
; Example collection: two Staphylococcus aureus strains and one Helicobacter
; pylori strain (examples/make_examples.sh says where they come from).
[data]
I	info/*.txt
O	orth/*.orth
P	para/*.para
A	scores/*_*.tab

[fields]
protein_id
gene_id

[species]
saureus_n315
saureus_tw20
hpylori_f32

[add]
EVAL	1e-10
ORTH	0.5
PARA	0.5
EOF
{ printf 'species\tfasta\n'; for name in $collection; do printf '%s\t%s.faa.gz\n' "$name" "$name"; done; } > "$out_c/species.txt"

for name in $collection; do
  gzip -9 -n -c "$work/$name.faa" > "$out_c/proteins/$name.faa.gz"
  awk -v OFS='\t' 'BEGIN { print "protein_id", "gene_id" } /^>/ { p = substr($1, 2); print p, "gene-" p }' \
    "$work/$name.faa" > "$out_c/info/$name.txt"
done

echo "== protsieve and DIAMOND, all against all in the collection"
mkdir -p "$work/sieved/dup" "$work/sieved/status" "$work/m8"
(cd "$out_c" && "$protsieve" -i proteins -o "$work/sieved" -p .faa -d "$work/sieved/dup" \
   -s "$work/sieved/status" -w 1 -f 1 species.txt species.txt) > "$work/protsieve.log" || { cat "$work/protsieve.log" >&2; exit 1; }
for name in $collection; do
  diamond makedb --quiet --in "$work/sieved/$name.faa" --db "$work/$name" --threads "$threads"
done
for a in $collection; do
  for b in $collection; do
    diamond blastp --quiet --query "$work/sieved/$a.faa" --db "$work/$b.dmnd" --out "$work/m8/${a}_$b.m8" \
      --very-sensitive --evalue 1e-5 --max-target-seqs 500 --threads "$threads" \
      --outfmt 6 qseqid sseqid bitscore evalue qcovhsp scovhsp
  done
  python3 "$root/workflow/scripts/scores.py" "$work/m8/${a}_$a.m8" "$out_c/scores/${a}_$a.tab" \
    --self-check "$work/sieved/$a.faa"
done

echo "== ortholog and paralog tables"
# shellcheck disable=SC2086  # one argument per species
python3 - "$work" "$out_c" $collection <<'EOF'
import collections, itertools, os, sys

work, out, species = sys.argv[1], sys.argv[2], sys.argv[3:]
EVALUE, COVER = 1e-10, 50.0

def hits(a, b):
    """Best hit per query pair: (query, subject) -> (bits, evalue, qcov, scov)."""
    best = {}
    with open(os.path.join(work, "m8", f"{a}_{b}.m8")) as f:
        for line in f:
            q, s, bits, e, qc, sc = line.rstrip("\n").split("\t")
            row = (float(bits), float(e), float(qc), float(sc))
            if (q, s) not in best or row[0] > best[(q, s)][0]:
                best[(q, s)] = row
    return best

def good(row):
    return row[1] <= EVALUE and row[2] >= COVER and row[3] >= COVER

def best_partners(pairs):
    top = {}
    for (q, s), row in pairs.items():
        top[q] = max(top.get(q, 0.0), row[0])
    return {(q, s) for (q, s), row in pairs.items() if row[0] == top[q]}

def copies(name):
    """Kept protein -> its removed copies, from protsieve's duplicate file."""
    out = {}
    with open(os.path.join(work, "sieved", "dup", name + ".tsv")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            out[fields[0]] = fields[2:]
    return out

gene = lambda protein: "gene-" + protein
dups = {name: copies(name) for name in species}
orth = collections.defaultdict(set)
para = collections.defaultdict(set)
for a, b in itertools.combinations(species, 2):
    ab, ba = hits(a, b), hits(b, a)
    best_ab, best_ba = best_partners(ab), best_partners(ba)
    for x, y in best_ab:
        if (y, x) in best_ba and good(ab[(x, y)]) and good(ba[(y, x)]):
            for gx in [x] + dups[a].get(x, []):
                for gy in [y] + dups[b].get(y, []):
                    orth[a].add((gene(gx), gene(gy)))
                    orth[b].add((gene(gy), gene(gx)))
for a in species:
    for (x, y), row in hits(a, a).items():
        if x != y and good(row):
            para[a].update({(gene(x), gene(y)), (gene(y), gene(x))})
    for kept, extra in dups[a].items():
        group = [kept] + extra
        para[a].update((gene(x), gene(y)) for x in group for y in group if x != y)
for a in species:
    for table, rows in (("orth", orth[a]), ("para", para[a])):
        with open(os.path.join(out, table, f"{a}.{table}"), "w") as f:
            f.writelines(f"{x}\t{y}\n" for x, y in sorted(rows))
    print(f"{a:18} orthologs {len(orth[a]):6}  paralog rows {len(para[a]):6}")
EOF

for part in proteomes collection; do
  rm -rf "$here/.$part.new"
  cp -r "$work/out/$part" "$here/.$part.new"
  rm -rf "${here:?}/$part"
  mv "$here/.$part.new" "$here/$part"
done
echo "== made examples/proteomes and examples/collection ($(du -cb "$here/proteomes" "$here/collection" | tail -1 | cut -f1) bytes)"
