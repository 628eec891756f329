#!/usr/bin/env python3
"""Compares the orthologs orthograft added with proteinortho's.

  compare.py --collection DIR --proteinortho PROJECT.proteinortho.tsv
             [--graph PROJECT.proteinortho-graph] SOURCE:TARGET[:TABLE] ...

For each added species SOURCE and its TARGET, the workflow's pairs are the
rows of the block orthograft appended to TARGET's ortholog table (header
row "TARGET GENE_COLUMN<TAB>SOURCE GENE_COLUMN"), or of TABLE when given
(a file orthograft wrote with -W holds the same block). proteinortho's
pairs come from its groups: every SOURCE protein of a group paired with
every TARGET protein of the same group (a group with two proteins of each
species gives four pairs). With --graph the pairs of proteinortho's graph
of reciprocal hits (the edges its clustering starts from) are a second
reference. Proteins become genes through the gene info files of the
collection, so a pair of genes counts once however many of their proteins
are paired.

Writes a tab-separated table, one row per pair of species and reference:
pairs of the workflow, of the reference, of both, precision (share of the
workflow's pairs the reference has), recall (share of the reference's pairs
the workflow has), the same three counts for source genes with at least
one ortholog, and three counts of disagreements: extra_multi, pairs of the
workflow only whose source or target gene has more than one ortholog in
the workflow's pairs; missed_unpaired, pairs of the reference only whose
source gene has no ortholog in the workflow's pairs; missed_copies (with
--copies), pairs of the reference only with a protein that protsieve
removed as a copy of another, which the searches therefore never saw.
"""

import argparse
import collections
import gzip
import os
import sys

FASTA_SUFFIXES = (".faa", ".fasta", ".fas", ".fa", ".pep")


class CompareError(Exception):
    pass


def open_text(path):
    with open(path, "rb") as f:
        gz = f.read(2) == b"\x1f\x8b"
    return gzip.open(path, "rt") if gz else open(path)


def read_config(path):
    """The I and O patterns of [data] and the two names of [fields]."""
    patterns, fields, section = {}, [], None
    with open_text(path) as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("["):
                section = line[1:line.rfind("]")].lower() if "]" in line else line[1:].lower()
                continue
            text = line.strip(" \t")
            if not text or text.startswith(";") or text.startswith("//"):
                continue
            parts = [p.lstrip(" ") for p in line.split("\t")]
            if section == "data" and len(parts) > 1 and parts[0]:
                patterns[parts[0][0].upper().replace("H", "O")] = parts[1]
            elif section == "fields" and parts[0]:
                fields.append(parts[0])
    if len(fields) < 2 or "I" not in patterns or "O" not in patterns:
        raise CompareError(f"{path}: needs I and O entries in [data] and two [fields]")
    return patterns, fields[0], fields[1]


def species_path(pattern, name):
    return pattern.replace("*", name, 1)


def read_gene_info(path, protein_column, gene_column):
    """protein -> gene from a gene info file; genes also map to themselves."""
    with open_text(path) as f:
        header = f.readline().rstrip("\r\n").split("\t")
        try:
            p, g = header.index(protein_column), header.index(gene_column)
        except ValueError:
            raise CompareError(f"{path}: no column {protein_column} or {gene_column}")
        gene_of = {}
        for line in f:
            fields = line.rstrip("\r\n").split("\t")
            if len(fields) > max(p, g) and fields[p]:
                gene_of[fields[p]] = fields[g]
                gene_of[fields[g]] = fields[g]
    return gene_of


def read_added_pairs(lines, source, target, gene_column):
    """(target gene, source gene) pairs of every block orthograft wrote for
    source against target; a block ends at the next header row."""
    header = f"{target} {gene_column}\t{source} {gene_column}"
    pairs, inside, found = set(), False, False
    for line in lines:
        line = line.rstrip("\r\n")
        if line == header:
            inside = found = True
            continue
        fields = line.split("\t")
        # Header rows name species and column ("mouse gene_id"): the blank
        # tells them from rows of identifiers.
        if len(fields) < 2 or " " in fields[0] or " " in fields[1]:
            inside = False
            continue
        if inside:
            pairs.add((fields[0], fields[1]))
    if not found:
        raise CompareError(f"no block '{header}' of added orthologs")
    return pairs


def species_of_column(name):
    """proteinortho names its columns by FASTA file: saureus_n315.faa -> saureus_n315."""
    if name.endswith(".gz"):
        name = name[:-3]
    for suffix in FASTA_SUFFIXES:
        if name.endswith(suffix):
            return name[:-len(suffix)]
    return name


def read_groups(lines):
    """proteinortho's groups as {species: [protein, ...]} (species without
    protein left out)."""
    columns, groups = None, []
    for line in lines:
        fields = line.rstrip("\r\n").split("\t")
        if line.startswith("#"):
            columns = [species_of_column(c) for c in fields[3:]]
            continue
        if columns is None:
            raise CompareError("proteinortho table without its header line")
        group = {}
        for species, cell in zip(columns, fields[3:]):
            if cell and cell != "*":
                group[species] = cell.split(",")
        groups.append(group)
    return groups


def read_graph(lines):
    """proteinortho's graph edges as {(species a, species b): [(a, b), ...]}."""
    edges, current = {}, None
    for line in lines:
        fields = line.rstrip("\r\n").split("\t")
        if line.startswith("#"):
            # "# file_a TAB file_b" starts the edges of a pair of species;
            # other comment lines describe columns or sum up.
            if len(fields) == 2 and not fields[0].startswith("# file_a"):
                a, b = species_of_column(fields[0][1:].strip()), species_of_column(fields[1])
                current = edges.setdefault((a, b), [])
            continue
        if current is None or len(fields) < 2:
            raise CompareError(f"graph line outside a pair of species: {line.rstrip()}")
        current.append((fields[0], fields[1]))
    return edges


def read_copies(path, gene_of):
    """Genes of the proteins protsieve removed as copies (its duplicate file:
    kept protein, count, copies...)."""
    genes = set()
    with open_text(path) as f:
        for line in f:
            for protein in line.rstrip("\r\n").split("\t")[2:]:
                genes.add(gene_of.get(protein, protein))
    return genes


def to_gene(protein, gene_of, species):
    try:
        return gene_of[protein]
    except KeyError:
        raise CompareError(f"{protein} ({species}) is not in the gene info file")


def group_pairs(groups, source, target, gene_of):
    pairs = set()
    for group in groups:
        for t in group.get(target, []):
            for s in group.get(source, []):
                pairs.add((to_gene(t, gene_of[target], target), to_gene(s, gene_of[source], source)))
    return pairs


def graph_pairs(edges, source, target, gene_of):
    pairs = set()
    for a, b in edges.get((target, source), []):
        pairs.add((to_gene(a, gene_of[target], target), to_gene(b, gene_of[source], source)))
    for a, b in edges.get((source, target), []):
        pairs.add((to_gene(b, gene_of[target], target), to_gene(a, gene_of[source], source)))
    return pairs


def ratio(part, whole):
    return part / whole if whole else None


def measure(found, reference, copies=frozenset()):
    """Counts, precision and recall of found pairs against reference pairs,
    over pairs and over source genes (the second member of each pair), and
    what the disagreements have in common: found-only pairs of a gene with
    more than one partner; reference-only pairs of a source gene without
    any found partner, and of a gene in copies."""
    shared = found & reference
    found_genes = {s for _, s in found}
    reference_genes = {s for _, s in reference}
    partners_s = collections.Counter(s for _, s in found)
    partners_t = collections.Counter(t for t, _ in found)
    missed = reference - found
    return {
        "pairs": len(found), "reference_pairs": len(reference), "shared_pairs": len(shared),
        "precision": ratio(len(shared), len(found)), "recall": ratio(len(shared), len(reference)),
        "genes": len(found_genes), "reference_genes": len(reference_genes),
        "shared_genes": len(found_genes & reference_genes),
        "extra_multi": sum(1 for t, s in found - reference if partners_s[s] > 1 or partners_t[t] > 1),
        "missed_unpaired": sum(1 for _, s in missed if s not in found_genes),
        "missed_copies": sum(1 for t, s in missed if t in copies or s in copies),
    }


COLUMNS = ["source", "target", "reference", "pairs", "reference_pairs", "shared_pairs",
           "precision", "recall", "genes", "reference_genes", "shared_genes",
           "extra_multi", "missed_unpaired", "missed_copies"]


def format_row(row):
    cells = []
    for key in COLUMNS:
        value = row[key]
        cells.append("-" if value is None else f"{value:.3f}" if isinstance(value, float) else str(value))
    return "\t".join(cells)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--collection", required=True, help="folder of config.ini, gene info and ortholog tables")
    parser.add_argument("--config", default="config.ini", help="inside the collection [config.ini]")
    parser.add_argument("--proteinortho", required=True, help="PROJECT.proteinortho.tsv")
    parser.add_argument("--graph", help="PROJECT.proteinortho-graph, a second reference")
    parser.add_argument("--copies", metavar="DIR",
                        help="protsieve's duplicate files DIR/SPECIES.tsv, for missed_copies")
    parser.add_argument("pairs", nargs="+", metavar="SOURCE:TARGET[:TABLE]",
                        help="TABLE: the file holding the added block (a -W file) "
                             "instead of TARGET's ortholog table")
    args = parser.parse_args(argv)
    try:
        patterns, protein_column, gene_column = read_config(os.path.join(args.collection, args.config))
        with open_text(args.proteinortho) as f:
            groups = read_groups(f)
        edges = None
        if args.graph:
            with open_text(args.graph) as f:
                edges = read_graph(f)
        print("\t".join(COLUMNS))
        for pair in args.pairs:
            source, sep, target = pair.partition(":")
            target, _, table = target.partition(":")
            if not sep or not source or not target:
                raise CompareError(f"{pair}: expected SOURCE:TARGET or SOURCE:TARGET:TABLE")
            gene_of = {sp: read_gene_info(os.path.join(args.collection, species_path(patterns["I"], sp)),
                                          protein_column, gene_column) for sp in (source, target)}
            copies = set()
            if args.copies:
                for sp in (source, target):
                    copies |= read_copies(os.path.join(args.copies, sp + ".tsv"), gene_of[sp])
            table = table or os.path.join(args.collection, species_path(patterns["O"], target))
            with open_text(table) as f:
                found = read_added_pairs(f, source, target, gene_column)
            references = [("proteinortho_groups", group_pairs(groups, source, target, gene_of))]
            if edges is not None:
                references.append(("proteinortho_graph", graph_pairs(edges, source, target, gene_of)))
            for name, reference in references:
                row = {"source": source, "target": target, "reference": name}
                row.update(measure(found, reference, copies))
                print(format_row(row))
    except (CompareError, OSError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
