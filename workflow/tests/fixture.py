#!/usr/bin/env python3
"""Makes a small collection and two species to add, for the workflow's run test.

  fixture.py FOLDER [--diamond PATH]

FOLDER/collection holds two species, alpha and beta (Ensembl-style
identifiers), with gene info, ortholog and paralog tables, their proteomes
and, searched with DIAMOND when --diamond is given, the matrix alpha_alpha
(beta_beta is left for the workflow to search). FOLDER/proteomes holds
gamma (NCBI-style proteome and GFF3, gzip-compressed, isoforms) and delta
(prodigal-style proteome and GFF). The proteins are protein families
evolved from random ancestors: every species keeps most families, some
twice (paralogs), some not at all. The same seed gives the same files.
"""

import argparse
import gzip
import os
import random
import subprocess
import tempfile

AMINO = "ARNDCQEGHILKMFPSTWYV"
FREQ = [7.4, 5.2, 4.5, 5.3, 2.5, 3.4, 5.4, 7.4, 2.6, 6.8, 9.9, 5.8, 2.5, 4.7, 3.9, 5.7, 5.1, 1.3, 3.2, 7.3]
FAMILIES = 36


def random_protein(rng, length):
    return "M" + "".join(rng.choices(AMINO, FREQ, k=length - 1))


def mutate(rng, seq, rate):
    out = [seq[0]]
    for residue in seq[1:]:
        r = rng.random()
        if r < rate:
            out.append(rng.choices(AMINO, FREQ)[0])
        elif r < rate + 0.01:
            continue  # deletion
        else:
            out.append(residue)
        if rng.random() < 0.005:
            out.append(rng.choices(AMINO, FREQ)[0])  # insertion
    return "".join(out)


def wrap(seq, width=60):
    return "\n".join(seq[i:i + width] for i in range(0, len(seq), width))


def evolve(rng):
    """Per species, a list of genes (family, copy, [protein sequences])."""
    divergence = {"alpha": 0.1, "beta": 0.14, "gamma": 0.16, "delta": 0.2}
    genes = {s: [] for s in divergence}
    for family in range(FAMILIES):
        ancestor = random_protein(rng, rng.randint(120, 420))
        for species, rate in divergence.items():
            if rng.random() < 0.1:
                continue  # lost in this lineage
            seq = mutate(rng, ancestor, rate)
            copies = [seq]
            if rng.random() < 0.15:
                copies.append(mutate(rng, seq, 0.1))  # paralog
            for copy, gene_seq in enumerate(copies):
                proteins = [gene_seq]
                if species in ("alpha", "gamma") and rng.random() < 0.25:
                    proteins.append(gene_seq[25:])  # shorter isoform
                genes[species].append((family, copy, proteins))
    # One protein repeated verbatim, as proteomes have them.
    family, copy, proteins = genes["beta"][3]
    genes["beta"][3] = (family, copy, proteins + [proteins[0]])
    return genes


def ensembl_style(species, code, genes, folder):
    """Proteome, gene info, and gene identifiers per (family, copy)."""
    names = {}
    fasta, info = [], ["protein_id\tgene_id\tgene_name"]
    number = 100
    for family, copy, proteins in genes:
        gene = f"ENS{code}G{number:011d}"
        names[(family, copy)] = gene
        for index, seq in enumerate(proteins):
            protein = f"ENS{code}P{number + index:011d}"
            fasta.append(f">{protein} pep gene:{gene} fam{family + 1}\n{wrap(seq)}")
            info.append(f"{protein}\t{gene}\tfam{family + 1}{'abc'[copy]}")
        number += 10
    with gzip.open(os.path.join(folder, "proteins", f"{species}.faa.gz"), "wt") as f:
        f.write("\n".join(fasta) + "\n")
    with open(os.path.join(folder, "info", f"{species}.txt"), "w") as f:
        f.write("\n".join(info) + "\n")
    return names


def write_gamma(genes, folder):
    fasta, gff = [], ["##gff-version 3", "##sequence-region NW_900001.1 1 2000000"]
    position = 1000
    protein_number = 900001
    for number, (family, copy, proteins) in enumerate(genes, 1):
        locus = f"LOC{1000000 + number}"
        end = position + 3 * (len(proteins[0]) + 1) + 500
        gff.append(f"NW_900001.1\tGnomon\tgene\t{position}\t{end}\t.\t+\t.\t"
                   f"ID=gene-{locus};Dbxref=GeneID:{1000000 + number};Name={locus};gene_biotype=protein_coding")
        for index, seq in enumerate(proteins):
            rna = f"XM_{protein_number}.1"
            protein = f"XP_{protein_number}.1"
            protein_number += 1
            gff.append(f"NW_900001.1\tGnomon\tmRNA\t{position}\t{end}\t.\t+\t.\t"
                       f"ID=rna-{rna};Parent=gene-{locus};Name={rna};gbkey=mRNA;product=fam{family + 1}%2C isoform X{index + 1}")
            # Two exons' worth of CDS lines, as multi-exon genes have.
            half = position + 3 * len(seq) // 2
            for start, stop in ((position, half), (half + 101, half + 101 + 3 * (len(seq) - len(seq) // 2) + 2)):
                gff.append(f"NW_900001.1\tGnomon\tCDS\t{start}\t{stop}\t.\t+\t0\t"
                           f"ID=cds-{protein};Parent=rna-{rna};Name={protein};gbkey=CDS;protein_id={protein}")
            fasta.append(f">{protein} fam{family + 1} protein isoform X{index + 1} [Gammarus fixturensis]\n{wrap(seq, 80)}")
        position = end + 2000
    with gzip.open(os.path.join(folder, "gamma.faa.gz"), "wt") as f:
        f.write("\n".join(fasta) + "\n")
    with gzip.open(os.path.join(folder, "gamma.gff3.gz"), "wt") as f:
        f.write("\n".join(gff) + "\n")


def write_delta(genes, folder):
    contig = "NZ_CP009001.1"
    fasta, gff = [], ["##gff-version  3", f"# Sequence Data: seqnum=1;seqlen=900000;seqhdr=\"{contig}\"",
                      "# Model Data: version=Prodigal.v2.6.3;run_type=Single;model=\"Ab initio\";gc_cont=51.20"]
    position = 337
    for number, (family, copy, proteins) in enumerate(genes, 1):
        seq = proteins[0]
        end = position + 3 * (len(seq) + 1) - 1
        attributes = (f"ID=1_{number};partial=00;start_type=ATG;rbs_motif=GGAG/GAGG;"
                      f"rbs_spacer=5-10bp;gc_cont=0.512;conf=99.99;score=120.4")
        gff.append(f"{contig}\tProdigal_v2.6.3\tCDS\t{position}\t{end}\t120.4\t+\t0\t{attributes};")
        fasta.append(f">{contig}_{number} # {position} # {end} # 1 # {attributes}\n{wrap(seq, 60)}")
        position = end + 150
    with open(os.path.join(folder, "delta.faa"), "w") as f:
        f.write("\n".join(fasta) + "\n")
    with open(os.path.join(folder, "delta.gff"), "w") as f:
        f.write("\n".join(gff) + "\n")


CONFIG = """; Test collection of the workflow: two species; others are added to it
[data]
I\tinfo/*.txt
O\torth/*.orth
P\tpara/*.para
A\tscores/*_*.tab

[fields]
protein_id
gene_id

[species]
alpha
beta

[add]
EVAL\t1e-10
ORTH\t0.5
PARA\t0.5
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--diamond")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    genes = evolve(rng)
    coll = os.path.join(args.folder, "collection")
    for sub in ("proteins", "info", "orth", "para", "scores"):
        os.makedirs(os.path.join(coll, sub), exist_ok=True)
    os.makedirs(os.path.join(args.folder, "proteomes"), exist_ok=True)
    with open(os.path.join(coll, "config.ini"), "w") as f:
        f.write(CONFIG)
    with open(os.path.join(coll, "species.txt"), "w") as f:
        f.write("species\tfasta\nalpha\talpha.faa.gz\nbeta\tbeta.faa.gz\n")
    names = {"alpha": ensembl_style("alpha", "ALP", genes["alpha"], coll),
             "beta": ensembl_style("beta", "BET", genes["beta"], coll)}
    for species, other in (("alpha", "beta"), ("beta", "alpha")):
        pairs, paralogs = [], []
        for (family, copy), gene in names[species].items():
            pairs += [f"{gene}\t{g}" for (f2, _), g in names[other].items() if f2 == family]
            paralogs += [f"{gene}\t{g}" for (f2, c2), g in names[species].items() if f2 == family and c2 != copy]
        with open(os.path.join(coll, "orth", f"{species}.orth"), "w") as f:
            f.write("\n".join(pairs) + "\n")
        with open(os.path.join(coll, "para", f"{species}.para"), "w") as f:
            f.write("\n".join(paralogs) + ("\n" if paralogs else ""))
    write_gamma(genes["gamma"], os.path.join(args.folder, "proteomes"))
    write_delta(genes["delta"], os.path.join(args.folder, "proteomes"))
    if args.diamond:
        with tempfile.TemporaryDirectory() as work:
            search_alpha(args.diamond, coll, work)


def search_alpha(diamond, coll, work):
    """The alpha_alpha matrix, as a collection would already hold it."""
    fasta = os.path.join(work, "alpha.faa")
    with gzip.open(os.path.join(coll, "proteins", "alpha.faa.gz"), "rt") as src, open(fasta, "w") as out:
        for line in src:
            out.write(line.split(" ")[0].rstrip("\n") + "\n" if line.startswith(">") else line)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run([diamond, "makedb", "--in", fasta, "--db", os.path.join(work, "alpha")], **quiet)
    subprocess.run([diamond, "blastp", "--query", fasta, "--db", os.path.join(work, "alpha"),
                    "--very-sensitive", "--evalue", "1e-5", "--outfmt", "6", "qseqid", "sseqid",
                    "bitscore", "evalue", "--out", os.path.join(work, "alpha_alpha.m8")], **quiet)
    with open(os.path.join(work, "alpha_alpha.m8")) as src, \
            open(os.path.join(coll, "scores", "alpha_alpha.tab"), "w") as out:
        for line in src:
            q, s, bits, e = line.rstrip("\n").split("\t")[:4]
            out.write(f"{q}\t{s}\t{int(float(bits) + 0.5)}\t{e}\n")


if __name__ == "__main__":
    main()
