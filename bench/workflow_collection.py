#!/usr/bin/python3
"""Writes a synthetic collection the workflow takes as its target collection,
species to add to it and the workflow's configuration, for the workflow's
scale benchmark (bench/workflow_scale.sh).

  bench/workflow_collection.py FOLDER --species N [--add K] [--proteins P]
      [--seed S] [--targets-all] [--orth-partners M] [--threads T]
      [--orthograft PATH] [--protsieve PATH] [--diamond PATH]

N + K species are the leaves of one random ultrametric tree (a Yule process,
seeded): gene families start at the root, genes are duplicated and lost
along every branch and their proteins mutated by numpy over all genes of a
branch at once. N leaves make the collection, K others (drawn at random)
are the species to add. FOLDER receives

  collection/  config.ini, species.txt, proteins/SP.faa, info/SP.txt (gene
               info: protein_id, gene_id; about 15% of the genes have a
               second, shorter protein), para/SP.para (every pair of
               paralogs, both ways), orth/SP.orth (the pairs of orthologs and
               co-orthologs with the next M species of the collection: a
               table with every other species would hold 400 x 3,500 rows in
               a collection of 400), scores/SP_SP.tab (each species against
               itself, so the workflow searches no target against itself:
               the self hit and the hits between paralogs and isoforms, with
               bit scores and E-values estimated from the sequences, grouped
               by query, best first);
  proteomes/   ADD.faa and ADD.tsv (protein TAB gene, annotation_kind table)
               of the species to add;
  workflow.yaml  the configuration: each species to add against every species
               of the collection (targets listed; with --targets-all, the
               word all), the work folder FOLDER/work.

P is the mean number of proteins per species (default 3,500: bacterial to
small eukaryotic proteomes); species differ by their duplications and
losses. Protein lengths follow a log-normal law (median 300, 50 to 3,000
residues). The same seed gives the same files. Needs numpy.
"""

import argparse
import math
import os
import sys

import numpy as np

AMINO = np.frombuffer(b"ARNDCQEGHILKMFPSTWYV", dtype=np.uint8)
FREQ = np.array([7.4, 5.2, 4.5, 5.3, 2.5, 3.4, 5.4, 7.4, 2.6, 6.8, 9.9, 5.8, 2.5, 4.7, 3.9, 5.7, 5.1, 1.3, 3.2, 7.3])
FREQ = FREQ / FREQ.sum()
# BLOSUM62's diagonal in AMINO's order, and the gapped statistics of
# BLOSUM62 11/1 (lambda, K), for bit scores a search would report.
BLOSUM_DIAGONAL = np.array([4, 5, 6, 6, 9, 5, 5, 6, 8, 4, 4, 5, 5, 6, 7, 4, 5, 11, 7, 4])
MISMATCH = -1
LAMBDA, LN_K = 0.267, math.log(0.041)
EVALUE_CUTOFF = 1e-5
MAX_TARGET_SEQS = 500
ISOFORM_SHARE = 0.15
WIDTH = 60
# Duplications and losses per gene per substitution per site: equal, so
# the expected gene count stays along the tree.
DUPLICATION = LOSS = 1.0


# ---------------------------------------------------------------- the tree


def yule_tree(leaves, depth, rng):
    """A random ultrametric binary tree: parent[i] and branch length[i] of
    every node (the root is 0, parent -1), and the leaf nodes in the order
    they were made. Root to every leaf is depth (substitutions per site)."""
    parent, length = [-1], [0.0]
    tips = [0]
    while len(tips) < leaves:
        wait = rng.exponential(1.0 / len(tips))
        for tip in tips:
            length[tip] += wait
        split = tips.pop(int(rng.integers(len(tips))))
        for _ in range(2):
            parent.append(split)
            length.append(0.0)
            tips.append(len(parent) - 1)
    wait = rng.exponential(1.0 / len(tips))
    for tip in tips:
        length[tip] += wait
    length = np.array(length)
    height = 0.0
    node = tips[0]
    while node != -1:
        height += length[node]
        node = parent[node]
    return np.array(parent), length * (depth / height), tips


# ---------------------------------------------------------------- genes along the tree


class Genes:
    """The genes of one node: family and residues (codes 0-19, one array,
    each gene a slice at starts[i] of lengths[i])."""

    def __init__(self, family, starts, lengths, residues):
        self.family, self.starts, self.lengths, self.residues = family, starts, lengths, residues

    def __len__(self):
        return len(self.family)

    def sequence(self, i):
        return self.residues[self.starts[i]:self.starts[i] + self.lengths[i]]


def root_genes(count, rng):
    lengths = np.clip(np.rint(rng.lognormal(math.log(300), 0.55, count)), 50, 3000).astype(np.int64)
    starts = np.cumsum(lengths) - lengths
    residues = rng.choice(20, size=int(lengths.sum()), p=FREQ).astype(np.uint8)
    return Genes(np.arange(count, dtype=np.int64), starts, lengths, residues)


def gather(genes, picks):
    """The genes picks (indices, repeats allowed) with their residues copied."""
    lengths = genes.lengths[picks]
    starts = np.cumsum(lengths) - lengths
    offsets = np.arange(int(lengths.sum()), dtype=np.int64) - np.repeat(starts, lengths)
    residues = genes.residues[np.repeat(genes.starts[picks], lengths) + offsets]
    return Genes(genes.family[picks], starts, lengths, residues)


def along_branch(genes, length, duplication, loss, rng):
    """The genes at the end of a branch: each gene lost or duplicated with
    the probability of its rate over the branch (both: one copy stays, so
    equal rates keep the expected count), then every site changed with
    probability 1 - exp(-length) (to a residue drawn by frequency)."""
    lost = rng.random(len(genes)) < 1 - math.exp(-loss * length)
    doubled = rng.random(len(genes)) < 1 - math.exp(-duplication * length)
    copies = 1 - lost.astype(np.int64) + doubled.astype(np.int64)
    out = gather(genes, np.repeat(np.arange(len(genes)), copies))
    changed = np.flatnonzero(rng.random(len(out.residues)) < 1 - math.exp(-length))
    out.residues[changed] = rng.choice(20, size=len(changed), p=FREQ)
    return out


def evolve(parent, length, tips, families, duplication, loss, rng):
    """The genes of every leaf, {leaf node: Genes}, walking the tree from
    its root (a node's genes are dropped once both children have theirs)."""
    children = [[] for _ in parent]
    for node, up in enumerate(parent):
        if up >= 0:
            children[up].append(node)
    leaf_genes = {}
    stack = [(0, root_genes(families, rng))]
    while stack:
        node, genes = stack.pop()
        if not children[node]:
            leaf_genes[node] = genes
        for child in reversed(children[node]):
            stack.append((child, along_branch(genes, length[child], duplication, loss, rng)))
    return {tip: leaf_genes[tip] for tip in tips}


# ---------------------------------------------------------------- one species' files


class Species:
    """A leaf's genes as a species: gene and protein names, proteins (each
    gene's sequence, and for some genes a second protein without the first
    residues)."""

    def __init__(self, name, genes, rng):
        self.name = name
        order = rng.permutation(len(genes))
        self.genes = gather(genes, order)
        n = len(self.genes)
        self.gene_names = [f"{name}g{i + 1:05d}" for i in range(n)]
        isoform = (rng.random(n) < ISOFORM_SHARE) & (self.genes.lengths > 80)
        cut = rng.integers(10, 41, size=n)
        # Protein rows: gene index and first residue of the protein.
        self.protein_gene = np.repeat(np.arange(n), 1 + isoform.astype(np.int64))
        first = np.zeros(len(self.protein_gene), dtype=np.int64)
        second = np.flatnonzero(np.diff(self.protein_gene, prepend=-1) == 0)
        first[second] = cut[self.protein_gene[second]]
        self.protein_first = first
        self.protein_names = [f"{name}p{i + 1:05d}" for i in range(len(self.protein_gene))]

    def protein(self, i):
        return self.genes.sequence(self.protein_gene[i])[self.protein_first[i]:]

    def fasta(self):
        letters = AMINO[self.genes.residues].tobytes()
        out = []
        for i, name in enumerate(self.protein_names):
            g = self.protein_gene[i]
            start = int(self.genes.starts[g] + self.protein_first[i])
            end = int(self.genes.starts[g] + self.genes.lengths[g])
            out.append(b">" + name.encode() + b"\n")
            out.extend(letters[p:min(p + WIDTH, end)] + b"\n" for p in range(start, end, WIDTH))
        return b"".join(out)

    def gene_info(self):
        rows = ["protein_id\tgene_id"]
        rows += [f"{p}\t{self.gene_names[g]}" for p, g in zip(self.protein_names, self.protein_gene)]
        return "\n".join(rows) + "\n"

    def annotation(self):
        return "".join(f"{p}\t{self.gene_names[g]}\n" for p, g in zip(self.protein_names, self.protein_gene))

    def paralog_pairs(self):
        """Every ordered pair of distinct genes of one family."""
        pairs = []
        for members in family_members(self.genes.family).values():
            pairs += [(a, b) for a in members for b in members if a != b]
        return pairs


def family_members(family):
    members = {}
    for gene, f in enumerate(family.tolist()):
        members.setdefault(f, []).append(gene)
    return members


def ortholog_pairs(family_a, family_b):
    """(gene of a, gene of b) for every pair of genes of one family: the
    orthologs and co-orthologs of the two species, without a loop over
    pairs."""
    order_b = np.argsort(family_b, kind="stable")
    size = int(max(family_a.max(initial=-1), family_b.max(initial=-1))) + 1
    count_b = np.bincount(family_b, minlength=size)
    first_b = np.cumsum(count_b) - count_b
    per_a = count_b[family_a]
    genes_a = np.repeat(np.arange(len(family_a)), per_a)
    starts = np.cumsum(per_a) - per_a
    within = np.arange(int(per_a.sum()), dtype=np.int64) - np.repeat(starts, per_a)
    genes_b = order_b[np.repeat(first_b[family_a], per_a) + within]
    return genes_a, genes_b


def bit_score(raw):
    return (LAMBDA * raw - LN_K) / math.log(2)


def evalue_text(evalue):
    """As DIAMOND writes it: 0.0 below the smallest double, else 3 digits."""
    return "0.0" if evalue < 1e-300 else f"{evalue:.2e}"


def self_matrix(species):
    """The lines of a species' search against itself: per protein its self
    hit, then its hits against the other proteins of its family (isoforms
    and paralogs), best first, at E-values up to EVALUE_CUTOFF and at most
    MAX_TARGET_SEQS per query. A hit's raw score sums BLOSUM62's diagonal
    over the identical sites of the part both proteins share and MISMATCH
    over the others."""
    genes = species.genes
    diagonal = BLOSUM_DIAGONAL[genes.residues]
    database = int(sum(genes.lengths[g] - species.protein_first[i] for i, g in enumerate(species.protein_gene)))
    proteins_of = {}
    for i, g in enumerate(species.protein_gene.tolist()):
        proteins_of.setdefault(g, []).append(i)
    lines = []
    for members in family_members(genes.family).values():
        proteins = [p for g in members for p in proteins_of[g]]
        for q in proteins:
            qg, qf = species.protein_gene[q], species.protein_first[q]
            qseq = genes.sequence(qg)
            hits = []
            for s in proteins:
                sg, sf = species.protein_gene[s], species.protein_first[s]
                first = max(qf, sf)
                sseq = genes.sequence(sg)
                length = min(len(qseq), len(sseq))
                if first >= length:
                    continue
                same = qseq[first:length] == sseq[first:length]
                d = diagonal[genes.starts[qg] + first:genes.starts[qg] + length]
                raw = int(d[same].sum()) + MISMATCH * int((~same).sum())
                bits = bit_score(raw)
                evalue = (len(qseq) - qf) * database * 2.0 ** -bits
                if evalue <= EVALUE_CUTOFF:
                    hits.append((-(s == q), -bits, evalue, s))
            hits.sort()
            for _, bits, evalue, s in hits[:MAX_TARGET_SEQS]:
                lines.append(f"{species.protein_names[q]}\t{species.protein_names[s]}\t"
                             f"{int(-bits + 0.5)}\t{evalue_text(evalue)}\n")
    return "".join(lines)


# ---------------------------------------------------------------- the collection and the configuration

CONFIG_INI = """; Synthetic collection of bench/workflow_collection.py ({n} species, seed {seed})
[data]
I\tinfo/*.txt
O\torth/*.orth
P\tpara/*.para
A\tscores/*_*.tab

[fields]
protein_id
gene_id

[species]
{species}
[add]
EVAL\t1e-10
ORTH\t0.5
PARA\t0.5
"""


def names(count, prefix, width):
    return [f"{prefix}{i + 1:0{width}d}" for i in range(count)]


def workflow_yaml(folder, collection, adding, targets_all, threads, programs):
    """The configuration: every species to add against every species of the
    collection, as a list or as the word all."""
    lines = [f"collection: {os.path.join(folder, 'collection')}",
             f"work: {os.path.join(folder, 'work')}",
             "add:"]
    targets = "all" if targets_all else "[" + ", ".join(collection) + "]"
    for name in adding:
        lines += [f"  - name: {name}",
                  f"    proteome: {os.path.join(folder, 'proteomes', name + '.faa')}",
                  f"    annotation: {os.path.join(folder, 'proteomes', name + '.tsv')}",
                  "    annotation_kind: table",
                  f"    targets: {targets}"]
    lines.append(f"threads: {threads}")
    if programs:
        lines.append("programs:")
        lines += [f"  {key}: {os.path.abspath(value)}" for key, value in programs.items()]
    return "\n".join(lines) + "\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--species", type=int, required=True, help="species of the collection")
    parser.add_argument("--add", type=int, default=1, help="species to add (default 1)")
    parser.add_argument("--proteins", type=int, default=3500, help="mean proteins per species (default 3500)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--depth", type=float, default=0.5,
                        help="substitutions per site from the root to every species (default 0.5)")
    parser.add_argument("--orth-partners", type=int, default=20,
                        help="species each ortholog table pairs with (default 20)")
    parser.add_argument("--targets-all", action="store_true", help="write targets: all")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--orthograft")
    parser.add_argument("--protsieve")
    parser.add_argument("--diamond")
    args = parser.parse_args(argv)
    if args.species < 1 or args.add < 1 or args.proteins < 10:
        parser.error("--species and --add need at least 1, --proteins at least 10")
    folder = os.path.abspath(args.folder)
    coll = os.path.join(folder, "collection")
    if os.path.exists(coll):
        parser.error(f"{coll} exists")
    rng = np.random.default_rng(args.seed)
    parent, length, tips = yule_tree(args.species + args.add, args.depth, rng)
    families = max(1, round(args.proteins / (1 + ISOFORM_SHARE)))
    leaves = evolve(parent, length, tips, families, DUPLICATION, LOSS, rng)
    chosen = set(rng.choice(len(tips), size=args.add, replace=False).tolist())
    collection = names(args.species, "sp", 4)
    adding = names(args.add, "add", 2)
    members = [tip for i, tip in enumerate(tips) if i not in chosen]
    added = [tip for i, tip in enumerate(tips) if i in chosen]
    species = [Species(name, leaves[tip], rng) for name, tip in zip(collection, members)]
    for name, tip in zip(adding, added):
        new = Species(name, leaves[tip], rng)
        write(os.path.join(folder, "proteomes", f"{name}.faa"), new.fasta())
        write(os.path.join(folder, "proteomes", f"{name}.tsv"), new.annotation())
    partners = min(args.orth_partners, len(species) - 1)
    for i, sp in enumerate(species):
        write(os.path.join(coll, "proteins", f"{sp.name}.faa"), sp.fasta())
        write(os.path.join(coll, "info", f"{sp.name}.txt"), sp.gene_info())
        write(os.path.join(coll, "para", f"{sp.name}.para"),
              "".join(f"{sp.gene_names[a]}\t{sp.gene_names[b]}\n" for a, b in sp.paralog_pairs()))
        rows = []
        for k in range(1, partners + 1):
            other = species[(i + k) % len(species)]
            mine, theirs = ortholog_pairs(sp.genes.family, other.genes.family)
            rows += [f"{sp.gene_names[a]}\t{other.gene_names[b]}\n" for a, b in zip(mine.tolist(), theirs.tolist())]
        write(os.path.join(coll, "orth", f"{sp.name}.orth"), "".join(rows))
        write(os.path.join(coll, "scores", f"{sp.name}_{sp.name}.tab"), self_matrix(sp))
    write(os.path.join(coll, "config.ini"),
          CONFIG_INI.format(n=len(collection), seed=args.seed, species="\n".join(collection) + "\n"))
    write(os.path.join(coll, "species.txt"),
          "species\tfasta\n" + "".join(f"{name}\t{name}.faa\n" for name in collection))
    programs = {key: value for key, value in (("orthograft", args.orthograft), ("protsieve", args.protsieve),
                                              ("diamond", args.diamond)) if value}
    write(os.path.join(folder, "workflow.yaml"),
          workflow_yaml(folder, collection, adding, args.targets_all, args.threads, programs))
    sizes = [len(sp.protein_names) for sp in species]
    print(f"{folder}: {len(species)} species ({min(sizes)} to {max(sizes)} proteins, mean "
          f"{sum(sizes) / len(sizes):.0f}), {len(adding)} to add", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
