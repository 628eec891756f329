#!/usr/bin/env python3
"""Scores ortholog and paralog pairs against the exact truth of a simulated
collection (simulate.py), for every method the accuracy benchmark runs.

  truth.py score --sim DIR --collection DIR --setting NAME
           [--workflow T:TABLE ...] [--proteinortho T:PROJECT.proteinortho.tsv ...]
           [--sweep LIST] [--paralogs PARA_TABLE] > rows.tsv
  truth.py figure --rows rows.tsv --png OUT.png
  truth.py markdown --rows rows.tsv
  truth.py errors --sim DIR --collection DIR --setting NAME --copies DUP_FOLDER
           --workflow T:TABLE ... > errors.tsv

`score` writes one row per (method, target, threshold) with the pairs
found, the true pairs, both, precision, recall and F1 (columns COLUMNS).
Methods:

- workflow: the block orthograft wrote for the added species against T
  (TABLE: the target's ortholog table, or a -W file);
- reciprocal_best_hits: gene pairs that are each other's best hit (largest
  score, ties all count) in the collection's score matrices between the
  added species and T, every hit the searches kept (E-value up to theirs);
- proteinortho: every pair of the added species and T in one of its groups;
- sweep: orthograft's block for a candidate choice at one -O; LIST holds
  one run a line: choice, -O, target, table (tab-separated).

Paralogs (target "paralogs"): pairs of the added species' paralog table
(workflow), and pairs of the added species' genes in one proteinortho group
(union over its runs), against the true paralogs: genes of one species
whose last common ancestor is a duplication.

`errors` sorts the workflow's wrong and missed pairs: found pairs that
are paralogs (their last common ancestor a duplication) or of two
families (a chance hit); missed orthologs with a protein protsieve removed
as a copy of an identical one (never searched), with a hit between the
two in the score matrices (left out by the candidate choice or the weight
threshold), or without one (beyond the searches).

Genes are the proteins of the simulation; the collection names them
gene-PROTEIN, as the workflow does without an annotation.
"""

import argparse
import collections
import glob
import os
import re
import sys

from compare import open_text, read_added_pairs, read_groups

COLUMNS = ("setting", "method", "choice", "orth", "target", "distance", "found", "true", "both",
           "precision", "recall", "f1")
GENE_PREFIX = "gene-"


def plain(gene):
    return gene[len(GENE_PREFIX):] if gene.startswith(GENE_PREFIX) else gene


def read_tsv(path):
    with open_text(path) as f:
        lines = [line.rstrip("\r\n").split("\t") for line in f if line.strip()]
    return [dict(zip(lines[0], cells)) for cells in lines[1:]]


def read_species(sim):
    """(added species, {target: distance})"""
    rows = read_tsv(os.path.join(sim, "species.tsv"))
    added = next(r["species"] for r in rows if r["role"] == "added")
    return added, {r["species"]: float(r["distance"]) for r in rows if r["role"] == "target"}


def read_truth(sim, added):
    """({target: {(target gene, added gene)}}, {unordered paralog pairs of added})"""
    orthologs = collections.defaultdict(set)
    for r in read_tsv(os.path.join(sim, "truth", "orthologs.tsv")):
        if r["species_a"] == added:
            orthologs[r["species_b"]].add((r["gene_b"], r["gene_a"]))
        elif r["species_b"] == added:
            orthologs[r["species_a"]].add((r["gene_a"], r["gene_b"]))
    paralogs = {frozenset((r["gene_a"], r["gene_b"])) for r in read_tsv(os.path.join(sim, "truth", "paralogs.tsv"))
                if r["species"] == added}
    return orthologs, paralogs


def measure(found, true):
    """(found, true, both, precision, recall, F1); precision None without
    pairs found, recall None without true pairs."""
    both = len(found & true)
    precision = both / len(found) if found else None
    recall = both / len(true) if true else None
    f1 = 2 * precision * recall / (precision + recall) if precision and recall else 0.0
    return len(found), len(true), both, precision, recall, f1


def table_pairs(path, added, target):
    with open_text(path) as f:
        return {(plain(t), plain(s)) for t, s in read_added_pairs(f, added, target, "gene_id")}


def paralog_pairs(path):
    with open_text(path) as f:
        return {frozenset((plain(a), plain(b))) for a, b, *_ in
                (line.rstrip("\r\n").split("\t") for line in f if line.strip()) if a != b}


def best_hits(lines, gene_of_query, gene_of_subject):
    """query gene -> (best score, {subject genes of that score})"""
    best = {}
    for query, subject, score in lines:
        q, s = gene_of_query(query), gene_of_subject(subject)
        old = best.get(q)
        if old is None or score > old[0]:
            best[q] = (score, {s})
        elif score == old[0]:
            old[1].add(s)
    return best


def matrix_lines(path):
    with open_text(path) as f:
        for line in f:
            fields = line.rstrip("\r\n").split("\t")
            if len(fields) >= 4 and fields[0] != fields[1]:
                yield fields[0], fields[1], int(fields[2])


def reciprocal_best_hits(added_target, target_added):
    """(target gene, added gene) pairs from the lines (query, subject, score)
    of both directions; proteins are genes here."""
    forward = best_hits(added_target, plain, plain)
    backward = best_hits(target_added, plain, plain)
    return {(t, a) for a, (_, targets) in forward.items() for t in targets if a in backward.get(t, (0, ()))[1]}


def group_members(path, species):
    """Per proteinortho group, the proteins of each species asked for."""
    with open_text(path) as f:
        return [{s: [plain(p) for p in group.get(s, [])] for s in species} for group in read_groups(f)]


def proteinortho_pairs(path, added, target):
    pairs = set()
    for group in group_members(path, (added, target)):
        pairs.update((t, a) for t in group[target] for a in group[added])
    return pairs


def proteinortho_paralogs(paths, added):
    pairs = set()
    for path in paths:
        for group in group_members(path, (added,)):
            genes = sorted(set(group[added]))
            pairs.update(frozenset((a, b)) for i, a in enumerate(genes) for b in genes[i + 1:])
    return pairs


def fmt(value):
    return "NA" if value is None else (f"{value:.4f}" if isinstance(value, float) else str(value))


def row(setting, method, choice, orth, target, distance, counts):
    return "\t".join(fmt(v) for v in (setting, method, choice, orth, target, distance) + counts)


def split_args(items, parts):
    return [item.split(":", parts - 1) for item in items]


def score(args):
    added, distances = read_species(args.sim)
    orthologs, paralogs = read_truth(args.sim, added)
    matrix = lambda a, b: os.path.join(args.collection, "scores", f"{a}_{b}.tab")
    out = ["\t".join(COLUMNS)]
    for t, distance in sorted(distances.items(), key=lambda item: item[1]):
        found = reciprocal_best_hits(matrix_lines(matrix(added, t)), matrix_lines(matrix(t, added)))
        out.append(row(args.setting, "reciprocal_best_hits", "-", "-", t, distance, measure(found, orthologs[t])))
    for t, table in split_args(args.workflow, 2):
        out.append(row(args.setting, "workflow", "-", "-", t, distances[t],
                       measure(table_pairs(table, added, t), orthologs[t])))
    for t, path in split_args(args.proteinortho, 2):
        out.append(row(args.setting, "proteinortho", "-", "-", t, distances[t],
                       measure(proteinortho_pairs(path, added, t), orthologs[t])))
    sweeps = [line.rstrip("\n").split("\t") for line in open(args.sweep)] if args.sweep else []
    for choice, orth, t, table in sweeps:
        out.append(row(args.setting, "sweep", choice, orth, t, distances[t],
                       measure(table_pairs(table, added, t), orthologs[t])))
    if args.paralogs:
        out.append(row(args.setting, "workflow", "-", "-", "paralogs", "-",
                       measure(paralog_pairs(args.paralogs), paralogs)))
    if args.proteinortho:
        out.append(row(args.setting, "proteinortho", "-", "-", "paralogs", "-",
                       measure(proteinortho_paralogs([p for _, p in split_args(args.proteinortho, 2)], added),
                               paralogs)))
    print("\n".join(out))
    return 0


ERROR_COLUMNS = ("setting", "target", "distance", "wrong_paralog", "wrong_other_family", "missed_copy",
                 "missed_with_hit", "missed_without_hit")
GENE = re.compile(r"(?:^|[(,])([^(),:;]+)")


def families(sim):
    """gene -> family, from the gene trees' leaves."""
    out = {}
    with open(os.path.join(sim, "gene_trees.nwk")) as f:
        for line in f:
            family, _, tree = line.rstrip("\n").partition("\t")
            for gene in GENE.findall(tree):
                out[gene] = family
    return out


def copies(folder):
    """Proteins protsieve removed as copies (its duplicate files: kept
    protein, count, copies...)."""
    out = set()
    for path in glob.glob(os.path.join(folder, "*.tsv")):
        with open(path) as f:
            for line in f:
                out.update(line.rstrip("\n").split("\t")[2:])
    return out


def hit_pairs(*matrices):
    """(target gene, added gene) pairs with a line in either matrix."""
    pairs = set()
    for path, swap in matrices:
        for query, subject, _ in matrix_lines(path):
            pairs.add((plain(query), plain(subject)) if swap else (plain(subject), plain(query)))
    return pairs


def sort_errors(found, true, family_of, removed, hits):
    wrong = found - true
    missed = true - found
    paralog = sum(1 for t, a in wrong if family_of.get(t) == family_of.get(a) is not None)
    copy = {p for p in missed if p[0] in removed or p[1] in removed}
    with_hit = {p for p in missed - copy if p in hits}
    return (paralog, len(wrong) - paralog, len(copy), len(with_hit), len(missed) - len(copy) - len(with_hit))


def errors(args):
    added, distances = read_species(args.sim)
    orthologs, _ = read_truth(args.sim, added)
    family_of = families(args.sim)
    removed = copies(args.copies)
    matrix = lambda a, b: os.path.join(args.collection, "scores", f"{a}_{b}.tab")
    out = ["\t".join(ERROR_COLUMNS)]
    for t, table in split_args(args.workflow, 2):
        hits = hit_pairs((matrix(added, t), False), (matrix(t, added), True))
        counts = sort_errors(table_pairs(table, added, t), orthologs[t], family_of, removed, hits)
        out.append("\t".join(str(v) for v in (args.setting, t, distances[t]) + counts))
    print("\n".join(out))
    return 0


METHODS = {"workflow": "workflow", "proteinortho": "proteinortho",
           "reciprocal_best_hits": "plain reciprocal best hits"}


def per_distance(rows):
    """{(setting, method): {distance: F1}} of the ortholog rows (sweeps left out)."""
    out = collections.defaultdict(dict)
    for r in rows:
        if r["method"] in METHODS and r["target"] != "paralogs":
            out[(r["setting"], r["method"])][float(r["distance"])] = float(r["f1"])
    return out


def markdown(args):
    rows = read_tsv(args.rows)
    table = per_distance(rows)
    distances = sorted({d for values in table.values() for d in values})
    lines = ["| setting | method | " + " | ".join(f"{d:g}" for d in distances) + " | paralogs: P / R / F1 |",
             "|---|---|" + "---:|" * len(distances) + "---|"]
    paralogs = {(r["setting"], r["method"]): r for r in rows if r["target"] == "paralogs"}
    for (setting, method), values in sorted(table.items(), key=lambda item: (item[0][0], list(METHODS).index(item[0][1]))):
        p = paralogs.get((setting, method))
        para = f"{p['precision']} / {p['recall']} / {p['f1']}" if p else "–"
        lines.append(f"| {setting} | {METHODS[method]} | " + " | ".join(
            f"{values[d]:.3f}" if d in values else "–" for d in distances) + f" | {para} |")
    print("\n".join(lines))
    return 0


def figure(args):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    table = per_distance(read_tsv(args.rows))
    settings = sorted({s for s, _ in table})
    fig, axes = plt.subplots(1, len(settings), figsize=(5 * len(settings), 4), sharey=True, squeeze=False)
    styles = {"workflow": "o-", "proteinortho": "s--", "reciprocal_best_hits": "^:"}
    for ax, setting in zip(axes[0], settings):
        for method, style in styles.items():
            values = table.get((setting, method))
            if values:
                xs = sorted(values)
                ax.plot(xs, [values[x] for x in xs], style, label=METHODS[method])
        ax.set_xscale("log")
        ax.set_title(f"{setting}-like")
        ax.set_xlabel("distance (substitutions per site)")
        ax.grid(True, alpha=0.3)
    axes[0][0].set_ylabel("F1 of the ortholog pairs")
    axes[0][0].legend(loc="lower left")
    fig.tight_layout()
    fig.savefig(args.png, dpi=100)
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    s = commands.add_parser("score")
    s.add_argument("--sim", required=True)
    s.add_argument("--collection", required=True)
    s.add_argument("--setting", required=True)
    s.add_argument("--workflow", nargs="*", default=[], metavar="T:TABLE")
    s.add_argument("--proteinortho", nargs="*", default=[], metavar="T:TSV")
    s.add_argument("--sweep", metavar="LIST")
    s.add_argument("--paralogs")
    f = commands.add_parser("figure")
    f.add_argument("--rows", required=True)
    f.add_argument("--png", required=True)
    m = commands.add_parser("markdown")
    m.add_argument("--rows", required=True)
    e = commands.add_parser("errors")
    e.add_argument("--sim", required=True)
    e.add_argument("--collection", required=True)
    e.add_argument("--setting", required=True)
    e.add_argument("--copies", required=True)
    e.add_argument("--workflow", nargs="+", required=True, metavar="T:TABLE")
    args = parser.parse_args(argv)
    return {"score": score, "figure": figure, "markdown": markdown, "errors": errors}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
