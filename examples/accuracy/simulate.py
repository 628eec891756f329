#!/usr/bin/env python3
"""Simulated proteomes of seven species whose orthologs and paralogs are known
exactly: the species `new` (the one to add) and six targets at growing
distances from it.

  simulate.py --setting prokaryote|eukaryote --seed N --out DIR [--families N]

Same setting, seed and --families: the same bytes in DIR.

Species tree. An ultrametric caterpillar: target d_i joins the lineage of
`new` at age d_i / 2, so that the path between the two leaves (sum of the
branch lengths, substitutions per site) is d_i. The distances are the table
DISTANCES; a target is named after its distance times 100 (d005 ... d250).
Above the oldest split a stem of length STEM carries the families present
at the root, so that some duplications predate every split.

Gene families. Families present at the root (--families, or the setting's
default) start at the top of the stem; further families are born along the
branches below it (a Poisson process along each branch, born families per
unit branch length given as a share of the root families, so that
--families scales both) and exist only below their birth: genes without
orthologs in the species outside. Along every branch each gene lineage
duplicates (rate lambda) and is lost (rate mu) per unit branch length,
waiting times exponential; at each species-tree node every lineage present
speciates. Lost lineages are pruned and the nodes left with one child are
suppressed (their branch lengths summed); a family without genes is
dropped. Each family's branch lengths are multiplied by a rate drawn from a
gamma distribution of mean 1 (shape FAMILY_RATE_SHAPE) before INDELible
evolves its sequences.

Settings (rates per gene lineage and unit branch length; proteins per
species as the runs with seeds 1 to 5 gave them):
  prokaryote  1200 root families, lambda 0.1, mu 0.2, born 0.08 x root
              families: few duplications, some losses; 1090-1172 proteins
              per species.
  eukaryote   700 root families, lambda 1.0, mu 0.35, born 0.1 x root
              families: many duplications (in-paralogs, and duplications
              older than a split whose copies look like orthologs), more
              losses; 1834-2131 proteins per species, families of up to
              about 100 genes.

Sequences. INDELible (Debian package indelible) evolves all families from
one control file: LG with continuous gamma rate heterogeneity across sites
(shape SITE_GAMMA_SHAPE), insertions and deletions each at INDEL_RATE per
substitution, lengths from a power law (exponent INDEL_POWER, at most
INDEL_MAX residues), seeded from --seed. A family's root sequence length
is drawn from the lengths of the bacterial proteins shipped in examples/
(collection/proteins/*.faa.gz and proteomes/*.faa.gz, without the final *,
at least MIN_ROOT_LENGTH residues); the eukaryote-like setting draws from
the same pool. A protein shorter than MIN_PROTEIN_LENGTH after the indels
is dropped from its proteome and from the truth (counted as
dropped_short). INDELible works in a temporary folder inside DIR, removed
once its output is read. A run takes 2-5 s (prokaryote) and 5-9 s
(eukaryote) on a shared 2-core machine, most of it INDELible's.

Output in DIR:
  species.tsv          species, role (added or target), distance from new
  proteomes/NAME.faa   one protein per gene, >GENEID (e.g. new_00017), 60 a line
  truth/orthologs.tsv  species_a gene_a species_b gene_b: every pair of genes
                       of two species (species_a < species_b) whose last common
                       ancestor is a speciation
  truth/paralogs.tsv   species gene_a gene_b (gene_a < gene_b): every pair of
                       genes of one species (their last common ancestor is a
                       duplication)
  gene_trees.nwk       family TAB newick, internal nodes labelled S or D,
                       branch lengths before the family's rate (the genes
                       dropped for their length pruned like losses)
  simulation.json      setting, seed, parameters and counts; among them
                       identical_sequences, the proteins of a species whose
                       sequence another of its proteins has (copies of a
                       recent duplication that no substitution told apart)
"""

import argparse
import glob
import gzip
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

# Path distance of each target from `new`, in substitutions per site.
DISTANCES = (0.05, 0.15, 0.4, 0.8, 1.5, 2.5)
ADDED = "new"
STEM = 0.25
SETTINGS = {
    "prokaryote": {"families": 1200, "duplication": 0.1, "loss": 0.2, "birth": 0.08},
    "eukaryote": {"families": 700, "duplication": 1.0, "loss": 0.35, "birth": 0.1},
}
FAMILY_RATE_SHAPE = 2.0
SITE_GAMMA_SHAPE = 0.8
INDEL_RATE = 0.03
INDEL_POWER = 1.7
INDEL_MAX = 50
MIN_ROOT_LENGTH = 50
MIN_PROTEIN_LENGTH = 30
LINE_WIDTH = 60
MAX_SEED = 2 ** 31 - 1
HERE = os.path.dirname(os.path.abspath(__file__))
LENGTH_SOURCES = (os.path.join(HERE, "..", "collection", "proteins", "*.faa.gz"),
                  os.path.join(HERE, "..", "proteomes", "*.faa.gz"))


class SimulationError(Exception):
    pass


class SpeciesNode:
    def __init__(self, name, length, children=()):
        self.name, self.length, self.children = name, length, list(children)


class GeneNode:
    """event: S (speciation), D (duplication), leaf, or loss."""

    def __init__(self, event, length, children=(), species=None, name=None):
        self.event, self.length, self.children = event, length, list(children)
        self.species, self.name = species, name


class Family:
    def __init__(self, tree):
        self.id, self.tree, self.rate, self.root_length = None, tree, 1.0, 0


# ---------------------------------------------------------------- species tree

def target_name(distance):
    return "d%03d" % round(distance * 100)


def species_tree(distances=DISTANCES, stem=STEM):
    """The caterpillar: target d joins the lineage of the added species at
    age d / 2; the root's branch is the stem."""
    ages = sorted(d / 2 for d in distances)
    if len(set(ages)) != len(ages) or ages[0] <= 0:
        raise SimulationError("distances must be positive and distinct")
    inner, inner_age = SpeciesNode(ADDED, 0.0), 0.0
    for age in ages:
        inner.length = age - inner_age
        target = SpeciesNode(target_name(2 * age), age)
        inner, inner_age = SpeciesNode("above_" + target.name, 0.0, [inner, target]), age
    inner.length = stem
    return inner


def species_nodes(root):
    """Preorder."""
    out, stack = [], [root]
    while stack:
        node = stack.pop()
        out.append(node)
        stack.extend(reversed(node.children))
    return out


def root_paths(root):
    """Leaf name -> [(node name, depth below the root node, the stem left
    out)] from the root down to the leaf."""
    paths, stack = {}, [(root, [(root.name, 0.0)])]
    while stack:
        node, path = stack.pop()
        if not node.children:
            paths[node.name] = path
        stack.extend((child, path + [(child.name, path[-1][1] + child.length)]) for child in node.children)
    return paths


def leaf_depths(root):
    return {name: path[-1][1] for name, path in root_paths(root).items()}


def path_distances(root, leaf):
    """Leaf name -> sum of the branch lengths between it and `leaf`."""
    paths = root_paths(root)
    mine = dict(paths[leaf])
    out = {}
    for name, path in paths.items():
        common = max(depth for node, depth in path if node in mine)
        out[name] = mine[leaf] + path[-1][1] - 2 * common
    return out


# ---------------------------------------------------------------- birth-death

def grow_lineage(species, offset, rng, duplication, loss):
    """The gene tree of one lineage that is `offset` below the top of
    `species`' branch: its first event's node, whose length is the time to it."""
    remaining = species.length - offset
    total = duplication + loss
    wait = rng.expovariate(total) if total > 0 else float("inf")
    if wait < remaining:
        if rng.random() * total < duplication:
            copies = [grow_lineage(species, offset + wait, rng, duplication, loss) for _ in range(2)]
            return GeneNode("D", wait, copies)
        return GeneNode("loss", wait, species=species.name)
    if not species.children:
        return GeneNode("leaf", remaining, species=species.name)
    lineages = [grow_lineage(child, 0.0, rng, duplication, loss) for child in species.children]
    return GeneNode("S", remaining, lineages, species=species.name)


def birth_points(root, rate, rng):
    """(species node, offset) of the families born along every branch below
    the stem, in preorder and along each branch."""
    points = []
    for node in species_nodes(root)[1:]:
        at = rng.expovariate(rate) if rate > 0 else float("inf")
        while at < node.length:
            points.append((node, at))
            at += rng.expovariate(rate)
    return points


def simulate_families(root, setting, root_families, rng):
    """The unpruned gene trees: the root families, then the born ones."""
    dup, loss = setting["duplication"], setting["loss"]
    trees = [grow_lineage(root, 0.0, rng, dup, loss) for _ in range(root_families)]
    for node, offset in birth_points(root, setting["birth"] * root_families, rng):
        trees.append(grow_lineage(node, offset, rng, dup, loss))
    return trees


def prune(node, keep=None):
    """A copy without lost lineages (and without the leaves `keep` refuses),
    nodes left with one child suppressed; None when nothing is left."""
    if node.event == "loss":
        return None
    if node.event == "leaf":
        if keep is not None and not keep(node):
            return None
        return GeneNode("leaf", node.length, species=node.species, name=node.name)
    children = [c for c in (prune(child, keep) for child in node.children) if c is not None]
    if not children:
        return None
    if len(children) == 1:
        children[0].length += node.length
        return children[0]
    return GeneNode(node.event, node.length, children, species=node.species)


def count_events(node, counts=None):
    counts = {} if counts is None else counts
    counts[node.event] = counts.get(node.event, 0) + 1
    for child in node.children:
        count_events(child, counts)
    return counts


def leaves(node):
    if not node.children:
        return [node]
    return [leaf for child in node.children for leaf in leaves(child)]


def name_genes(trees):
    """Gives every leaf its gene id, SPECIES_NNNNN, numbered per species in
    the order of the trees and of their leaves."""
    numbers = {}
    for tree in trees:
        for leaf in leaves(tree):
            numbers[leaf.species] = numbers.get(leaf.species, 0) + 1
            leaf.name = "%s_%05d" % (leaf.species, numbers[leaf.species])


# ---------------------------------------------------------------- truth

def label_pairs(tree):
    """(orthologs, paralogs) of one gene tree: each pair of genes labelled by
    the event of their last common ancestor. Orthologs as (species_a,
    gene_a, species_b, gene_b) with species_a < species_b; paralogs as
    (species, gene_a, gene_b) with gene_a < gene_b."""
    orthologs, paralogs = [], []

    def below(node):
        if not node.children:
            return [(node.species, node.name)]
        groups = [below(child) for child in node.children]
        for i, group in enumerate(groups):
            for other in groups[i + 1:]:
                for a in group:
                    for b in other:
                        label(node.event, min(a, b), max(a, b))
        return [gene for group in groups for gene in group]

    def label(event, a, b):
        if event == "S":
            if a[0] == b[0]:
                raise SimulationError(f"{a[1]} and {b[1]} of one species split at a speciation")
            orthologs.append((a[0], a[1], b[0], b[1]))
        elif a[0] == b[0]:
            paralogs.append((a[0], a[1], b[1]))

    below(tree)
    return orthologs, paralogs


# ---------------------------------------------------------------- newick

def newick(node, scale=1.0, events=True):
    """Leaves named by gene id; internal nodes labelled S or D when `events`;
    branch lengths times `scale`, fixed-point (INDELible reads no exponents)."""
    def text(n, is_root):
        if n.children:
            out = "(" + ",".join(text(c, False) for c in n.children) + ")" + (n.event if events else "")
        else:
            out = n.name
        return out if is_root else "%s:%.6f" % (out, n.length * scale)
    return text(node, True) + ";"


# ---------------------------------------------------------------- sequences

def read_lengths(patterns=LENGTH_SOURCES, minimum=MIN_ROOT_LENGTH):
    """Lengths (without a final *) of the proteins in the files, those below
    `minimum` left out, in the order of the sorted file names."""
    paths = sorted(path for pattern in patterns for path in glob.glob(pattern))
    if not paths:
        raise SimulationError("no protein files in " + ", ".join(patterns))
    lengths = []
    for path in paths:
        with gzip.open(path, "rt") as f:
            for _, sequence in read_fasta(f):
                n = len(sequence.rstrip("*"))
                if n >= minimum:
                    lengths.append(n)
    return lengths


def read_fasta(lines):
    """(name, sequence) pairs; the name is the header's first word."""
    name, parts = None, []
    for line in lines:
        line = line.strip()
        if line.startswith(">"):
            if name is not None:
                yield name, "".join(parts)
            name, parts = (line[1:].split() or [""])[0], []
        elif line:
            parts.append(line)
    if name is not None:
        yield name, "".join(parts)


def indelible_tree(family):
    """INDELible needs two leaves: a family of one gene gets a spare sister
    that is not read back."""
    if not family.tree.children:
        return "(%s:0.0,spare:0.0);" % family.tree.name
    return newick(family.tree, scale=family.rate, events=False)


def control_file(families, seed):
    # Algorithm 2 gives the same distribution as 1 but, with continuous
    # gamma rates, ran some 70 times faster here.
    lines = ["[TYPE] AMINOACID 2",
             "[SETTINGS]",
             "  [randomseed] %d" % seed,
             "  [output] FASTA",
             "  [insertaslowercase] FALSE",
             "[MODEL] proteins",
             "  [submodel] LG",
             "  [rates] 0 %g 0" % SITE_GAMMA_SHAPE,
             "  [indelmodel] POW %g %d" % (INDEL_POWER, INDEL_MAX),
             "  [indelrate] %g" % INDEL_RATE]
    for f in families:
        lines.append("[TREE] t%s %s" % (f.id, indelible_tree(f)))
    for f in families:
        lines.append("[PARTITIONS] p%s [t%s proteins %d]" % (f.id, f.id, f.root_length))
    lines.append("[EVOLVE]")
    lines.extend("  p%s 1 %s" % (f.id, f.id) for f in families)
    return "\n".join(lines) + "\n"


def run_indelible(families, seed, workdir):
    """Gene id -> protein, from INDELible's unaligned output of every family."""
    with open(os.path.join(workdir, "control.txt"), "w") as f:
        f.write(control_file(families, seed))
    done = subprocess.run(["indelible"], cwd=workdir, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # INDELible reports errors in a box on stdout and still exits 0.
    if done.returncode != 0 or "ERROR" in done.stdout:
        raise SimulationError("indelible failed:\n" + done.stdout[-3000:])
    proteins = {}
    for family in families:
        path = os.path.join(workdir, family.id + ".fas")
        try:
            with open(path) as f:
                found = dict(read_fasta(f))
        except OSError as error:
            raise SimulationError(f"indelible wrote no sequences for {family.id}: {error}")
        for leaf in leaves(family.tree):
            if leaf.name not in found:
                raise SimulationError(f"indelible's {family.id}.fas lacks {leaf.name}")
            proteins[leaf.name] = found[leaf.name]
    return proteins


# ---------------------------------------------------------------- output

def write_species(path, distances):
    with open(path, "w") as f:
        f.write("species\trole\tdistance\n%s\tadded\t0\n" % ADDED)
        for d in sorted(distances):
            f.write("%s\ttarget\t%g\n" % (target_name(d), d))


def write_proteomes(folder, families, proteins):
    os.makedirs(folder, exist_ok=True)
    by_species = {}
    for family in families:
        for leaf in leaves(family.tree):
            by_species.setdefault(leaf.species, []).append(leaf.name)
    for species, genes in sorted(by_species.items()):
        with open(os.path.join(folder, species + ".faa"), "w") as f:
            for gene in sorted(genes):
                sequence = proteins[gene]
                f.write(">%s\n" % gene)
                for i in range(0, len(sequence), LINE_WIDTH):
                    f.write(sequence[i:i + LINE_WIDTH] + "\n")
    return {species: len(genes) for species, genes in by_species.items()}


def write_truth(folder, families):
    """Writes both tables; returns (orthologous pairs per species pair,
    paralogous pairs per species)."""
    os.makedirs(folder, exist_ok=True)
    orthologs, paralogs = [], []
    for family in families:
        o, p = label_pairs(family.tree)
        orthologs.extend(o)
        paralogs.extend(p)
    orthologs.sort()
    paralogs.sort()
    with open(os.path.join(folder, "orthologs.tsv"), "w") as f:
        f.write("species_a\tgene_a\tspecies_b\tgene_b\n")
        f.writelines("\t".join(row) + "\n" for row in orthologs)
    with open(os.path.join(folder, "paralogs.tsv"), "w") as f:
        f.write("species\tgene_a\tgene_b\n")
        f.writelines("\t".join(row) + "\n" for row in paralogs)
    ortholog_counts, paralog_counts = {}, {}
    for a, _, b, _ in orthologs:
        ortholog_counts[(a, b)] = ortholog_counts.get((a, b), 0) + 1
    for species, _, _ in paralogs:
        paralog_counts[species] = paralog_counts.get(species, 0) + 1
    return ortholog_counts, paralog_counts


def write_trees(path, families):
    with open(path, "w") as f:
        for family in families:
            f.write("%s\t%s\n" % (family.id, newick(family.tree)))


# ---------------------------------------------------------------- the run

def make_families(setting, root_families, seed):
    """The pruned families, named, with their rates and root lengths, and
    the counts of the birth-death process."""
    rng = random.Random(seed)
    root = species_tree()
    raw = simulate_families(root, setting, root_families, rng)
    events = {}
    for tree in raw:
        count_events(tree, events)
    families = [Family(t) for t in (prune(tree) for tree in raw) if t is not None]
    name_genes([f.tree for f in families])
    lengths = read_lengths()
    for number, family in enumerate(families, 1):
        family.id = "f%05d" % number
        family.rate = rng.gammavariate(FAMILY_RATE_SHAPE, 1.0 / FAMILY_RATE_SHAPE)
        family.root_length = rng.choice(lengths)
    counts = {"families_simulated": len(raw), "families_born": len(raw) - root_families,
              "families_without_genes": len(raw) - len(families),
              "duplications": events.get("D", 0), "losses": events.get("loss", 0)}
    return families, counts


def drop_short(families, proteins):
    """Families without the genes whose protein is too short (and without the
    families left empty); the number of genes dropped."""
    short = {gene for gene, sequence in proteins.items() if len(sequence) < MIN_PROTEIN_LENGTH}
    kept = []
    for family in families:
        family.tree = prune(family.tree, lambda leaf: leaf.name not in short)
        if family.tree is not None:
            kept.append(family)
    return kept, len(short)


def identical_sequences(families, proteins):
    """Species -> its proteins whose sequence another of its proteins has."""
    seen = {}
    for family in families:
        for leaf in leaves(family.tree):
            key = (leaf.species, proteins[leaf.name])
            seen[key] = seen.get(key, 0) + 1
    out = {}
    for (species, _), n in seen.items():
        if n > 1:
            out[species] = out.get(species, 0) + n
    return out


def simulate(setting_name, seed, out, root_families=None):
    setting = SETTINGS[setting_name]
    root_families = setting["families"] if root_families is None else root_families
    started = time.monotonic()
    families, counts = make_families(setting, root_families, seed)
    os.makedirs(out, exist_ok=True)
    workdir = tempfile.mkdtemp(prefix="indelible-", dir=out)
    try:
        indelible_started = time.monotonic()
        proteins = run_indelible(families, seed, workdir)
        indelible_seconds = time.monotonic() - indelible_started
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    families, counts["dropped_short"] = drop_short(families, proteins)
    write_species(os.path.join(out, "species.tsv"), DISTANCES)
    genes = write_proteomes(os.path.join(out, "proteomes"), families, proteins)
    orthologs, paralogs = write_truth(os.path.join(out, "truth"), families)
    write_trees(os.path.join(out, "gene_trees.nwk"), families)
    species = [ADDED] + [target_name(d) for d in sorted(DISTANCES)]
    same = identical_sequences(families, proteins)
    counts.update({
        "families": len(families),
        "duplications_kept": sum(count_events(f.tree).get("D", 0) for f in families),
        "genes": {s: genes.get(s, 0) for s in species},
        "orthologous_pairs_with_new": {t: orthologs.get(tuple(sorted((ADDED, t))), 0) for t in species[1:]},
        "orthologous_pairs": sum(orthologs.values()),
        "paralogous_pairs": {s: paralogs.get(s, 0) for s in species},
        "identical_sequences": {s: same.get(s, 0) for s in species},
    })
    summary = {"setting": setting_name, "seed": seed, "root_families": root_families,
               "parameters": dict(setting, distances=list(DISTANCES), stem=STEM,
                                  family_rate_shape=FAMILY_RATE_SHAPE, model="LG",
                                  site_gamma_shape=SITE_GAMMA_SHAPE, indel_rate=INDEL_RATE,
                                  indel_power=INDEL_POWER, indel_max=INDEL_MAX,
                                  min_root_length=MIN_ROOT_LENGTH, min_protein_length=MIN_PROTEIN_LENGTH),
               "counts": counts}
    with open(os.path.join(out, "simulation.json"), "w") as f:
        json.dump(summary, f, indent=1)
        f.write("\n")
    return summary, time.monotonic() - started, indelible_seconds


def seed_number(text):
    # INDELible keeps its seed in a 32-bit int: 2^32 would silently be 0.
    value = int(text)
    if not 0 <= value <= MAX_SEED:
        raise argparse.ArgumentTypeError("a seed from 0 to %d" % MAX_SEED)
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--setting", required=True, choices=sorted(SETTINGS))
    parser.add_argument("--seed", required=True, type=seed_number, help="0 to %d" % MAX_SEED)
    parser.add_argument("--out", required=True, help="output folder (made when missing)")
    parser.add_argument("--families", type=int, help="families at the root [the setting's]")
    args = parser.parse_args(argv)
    if args.families is not None and args.families < 1:
        parser.error("--families must be at least 1")
    if shutil.which("indelible") is None:
        print("error: indelible is not installed (Debian package indelible)", file=sys.stderr)
        return 1
    try:
        summary, seconds, indelible_seconds = simulate(args.setting, args.seed, args.out, args.families)
    except (SimulationError, OSError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    counts = summary["counts"]
    print("species\tproteins\tparalogous_pairs\torthologous_pairs_with_new")
    for species, n in counts["genes"].items():
        print("%s\t%d\t%d\t%s" % (species, n, counts["paralogous_pairs"][species],
                                  counts["orthologous_pairs_with_new"].get(species, "-")))
    print("%d families (%d born on branches, %d without genes dropped), %d duplications, %d losses, "
          "%d proteins too short dropped; %.1f s (INDELible %.1f s)"
          % (counts["families"], counts["families_born"], counts["families_without_genes"],
             counts["duplications"], counts["losses"], counts["dropped_short"], seconds, indelible_seconds),
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
