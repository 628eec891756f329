#!/usr/bin/env python3
"""Proteomes with their genes from annotated genomes that Debian packages ship,
for distances.sh:

  genomes.py genbank FILE ACCESSION FAA TABLE
  genomes.py gff3 GFF FAA TABLE FASTA...

genbank: the CDS translations of the record ACCESSION of a GenBank file
(plain or gzip); each protein is named after its protein_id, else its
locus_tag (with _2 for a second CDS of one locus tag), and belongs to the
gene of its locus_tag. CDS marked /pseudo or
without a translation are skipped; a leading '-' (a first residue the
annotation does not give) is dropped, and a translation with a stop codon
inside is left out and counted, as below.

gff3: the CDS features of a GFF3 file translated from the genome's FASTA
files (standard code): a protein per CDS Parent, its exons joined in order
of the strand, named after the CDS's Name (else its Parent) and belonging
to the Parent gene. A protein whose translation holds a stop codon before
its end, or whose length is no whole number of codons, is left out and
counted, since it would be a wrong protein rather than a short one.

TABLE is `protein TAB gene` lines (the workflow's annotation kind `table`).
Prints how many proteins were written and left out.
"""

import gzip
import sys
from urllib.parse import unquote

BASES = "TCAG"
AMINO = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"
CODE = {a + b + c: AMINO[16 * i + 4 * j + k]
        for i, a in enumerate(BASES) for j, b in enumerate(BASES) for k, c in enumerate(BASES)}
COMPLEMENT = str.maketrans("ACGTNacgtn", "TGCANtgcan")


def opener(path):
    return gzip.open(path, "rt") if path.endswith(".gz") else open(path)


def genbank_cds(lines, accession):
    """([(protein, gene, translation)], left out) of the record whose
    ACCESSION or VERSION is the given one."""
    out, inside, feature, key, seen, left_out = [], False, None, None, {}, [0]

    def close():
        if feature and feature.get("kind") == "CDS" and "translation" in feature and "pseudo" not in feature:
            gene = feature.get("locus_tag") or feature.get("gene")
            protein = feature.get("protein_id") or gene
            sequence = feature["translation"]
            # Some old annotations begin a translation whose first residue
            # they do not give with '-'; the rest is the protein.
            sequence = sequence[1:] if sequence.startswith("-") else sequence
            if not sequence.isalpha():  # a stop codon inside: no sound protein
                left_out[0] += 1
            elif protein and gene:
                # A locus tag given to two CDS (an old annotation's slip)
                # names two proteins of one gene.
                seen[protein] = seen.get(protein, 0) + 1
                if seen[protein] > 1:
                    protein = f"{protein}_{seen[protein]}"
                out.append((protein, gene, sequence))

    record = False
    for line in lines:
        if line.startswith("LOCUS"):
            record, inside = False, False
        elif line.startswith(("ACCESSION", "VERSION")):
            record = record or accession in line.split()[1:]
        elif line.startswith("FEATURES"):
            inside = record
        elif line.startswith("ORIGIN") or line.startswith("//"):
            if inside:
                close()
                feature = None
            inside = False
        elif inside:
            if line[5:6] != " ":  # a new feature key at column 6
                close()
                feature, key = {"kind": line[5:21].strip()}, None
            else:
                text = line[21:].rstrip("\n")
                if text.startswith("/"):
                    name, _, value = text[1:].partition("=")
                    key = name
                    feature[key] = value.strip('"') if value else True
                elif key and isinstance(feature.get(key), str):
                    joiner = "" if key == "translation" else " "
                    feature[key] = (feature[key] + joiner + text.strip()).strip('"')
    return out, left_out[0]


def read_fasta(paths):
    sequences, name = {}, None
    for path in paths:
        with opener(path) as f:
            for line in f:
                if line.startswith(">"):
                    name = line[1:].split()[0]
                    sequences[name] = []
                elif name is not None:
                    sequences[name].append(line.strip())
    return {n: "".join(parts).upper() for n, parts in sequences.items()}


def attributes(text):
    pairs = (item.split("=", 1) for item in text.strip().split(";") if "=" in item)
    return {k: unquote(v) for k, v in pairs}


def translate(dna):
    return "".join(CODE.get(dna[i:i + 3], "X") for i in range(0, len(dna) - 2, 3))


def gff3_proteins(lines, sequences):
    """([(protein, gene, translation)], left out) from the CDS features."""
    parts, names = {}, {}
    for line in lines:
        if line.startswith("#") or not line.strip():
            continue
        cells = line.rstrip("\n").split("\t")
        if len(cells) < 9 or cells[2] != "CDS":
            continue
        attrs = attributes(cells[8])
        parent = attrs.get("Parent")
        if not parent or cells[0] not in sequences:
            continue
        parts.setdefault(parent, []).append((int(cells[3]), int(cells[4]), cells[6], cells[0]))
        names.setdefault(parent, attrs.get("Name", parent))
    out, left_out = [], 0
    for parent, exons in parts.items():
        strand = exons[0][2]
        exons.sort()
        dna = "".join(sequences[chrom][start - 1:end] for start, end, _, chrom in exons)
        if strand == "-":
            dna = dna.translate(COMPLEMENT)[::-1]
        protein = translate(dna)
        if protein.endswith("*"):
            protein = protein[:-1]
        if len(dna) % 3 or "*" in protein or not protein:
            left_out += 1
            continue
        out.append((names[parent], parent, protein))
    return out, left_out


def write(proteins, faa, table):
    with open(faa, "w") as f:
        for protein, _, sequence in proteins:
            f.write(f">{protein}\n")
            for i in range(0, len(sequence), 60):
                f.write(sequence[i:i + 60] + "\n")
    with open(table, "w") as f:
        for protein, gene, _ in proteins:
            f.write(f"{protein}\t{gene}\n")


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) == 5 and argv[0] == "genbank":
        _, path, accession, faa, table = argv
        with opener(path) as f:
            proteins, left_out = genbank_cds(f, accession)
    elif len(argv) >= 5 and argv[0] == "gff3":
        _, gff, faa, table, *fastas = argv
        with opener(gff) as f:
            proteins, left_out = gff3_proteins(f, read_fasta(fastas))
    else:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    if not proteins:
        print("error: no protein found", file=sys.stderr)
        return 1
    names = [p for p, _, _ in proteins]
    if len(set(names)) != len(names):
        print("error: protein names repeat", file=sys.stderr)
        return 1
    write(proteins, faa, table)
    print(f"{len(proteins)} proteins, {left_out} left out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
