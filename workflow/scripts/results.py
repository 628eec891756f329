#!/usr/bin/env python3
"""The counts of one orthograft run, read from the files it wrote.

  results.py CONFIG_INI SOURCE TARGET WRITTEN_TO > RESULTS.tsv

Run in the collection folder after `orthograft SOURCE TARGET CONFIG_INI`.
WRITTEN_TO is the target's ortholog table (the block of SOURCE is found by
its header row) or the -W file that received the pairs. Writes a header
line and one row with the columns of COLUMNS: the genes of SOURCE (its gene
info file), its accepted ortholog pairs and how many each gene has (the
block), and its paralogous gene pairs (its paralog table, each unordered
pair once).
"""

import sys

from collection import block_rows
from formats import Config, FormatError, open_text, read_gene_info

COLUMNS = ("genes", "genes_with_orthologs", "ortholog_pairs", "genes_0_orth", "genes_1_orth",
           "genes_many_orth", "paralog_pairs", "orthologs_written_to")


def ortholog_rows(config, source, target, written_to):
    if written_to == config.path("O", target):
        rows = block_rows(written_to, target, source, config.gene_column)
        if rows is None:
            raise FormatError(f"{written_to} holds no block of {source}")
        return rows
    with open_text(written_to) as f:
        lines = f.read().split("\n")[1:]
    return [tuple(line.split("\t")[:2]) for line in lines if line]


def paralog_pairs(path):
    pairs = set()
    with open_text(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and fields[0] != fields[1]:
                pairs.add((min(fields[0], fields[1]), max(fields[0], fields[1])))
    return len(pairs)


def counts(config, source, target, written_to):
    genes = set(read_gene_info(config.path("I", source), config.protein_column, config.gene_column).ids.values())
    per_gene = {}
    rows = ortholog_rows(config, source, target, written_to)
    for _, gene in rows:
        per_gene[gene] = per_gene.get(gene, 0) + 1
    return {
        "genes": len(genes),
        "genes_with_orthologs": len(per_gene),
        "ortholog_pairs": len(rows),
        "genes_0_orth": len(genes) - len(per_gene),
        "genes_1_orth": sum(1 for n in per_gene.values() if n == 1),
        "genes_many_orth": sum(1 for n in per_gene.values() if n > 1),
        "paralog_pairs": paralog_pairs(config.path("P", source)),
        "orthologs_written_to": written_to,
    }


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    config_ini, source, target, written_to = argv
    try:
        row = counts(Config(config_ini), source, target, written_to)
    except (FormatError, OSError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    print("\t".join(COLUMNS))
    print("\t".join(str(row[c]) for c in COLUMNS))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
