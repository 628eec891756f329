#!/usr/bin/env python3
"""The DIAMOND mode of the searches between an added species S and a target T.

  plan.py sample FASTA OUT [--proteins N]
  plan.py decide PROBE.m8 SELF.m8 --mode MODE [--configured] --out PLAN.tsv
  plan.py mode PLAN.tsv

Every search used to run at the configured mode (very-sensitive), which
distant pairs need and close pairs do not: between strains of one species or
species of one family, DIAMOND's fast mode finds the same orthologs for a
sixth of the processor time (docs/accuracy.md, "Search modes"). The pair's
divergence is not known before its searches, so a probe measures it: a
sample of S's proteins (`sample`, evenly spread over the proteome) searched
in fast mode against T's database and against itself (self scores); the
same mode then serves both directions, S against T and T against S.

`decide` takes the probe's two outputs. The measure is the median, over the
sampled proteins with a self score, of the best score in T divided by the
self score, a protein without a hit in T counting 0. Missing hits pull it
down, so a distant pair, whose fast search finds only its most conserved
proteins, cannot look close. At CLOSE or above the pair is searched fast;
below, at the configured mode. With --configured (the configuration names
the mode) the configured mode is used whatever the probe says. Writes
PLAN.tsv (columns COLUMNS) and prints its one-line reason on standard
error. `mode` prints the mode of a plan file.
"""

import argparse
import statistics
import sys

from formats import read_lines

COLUMNS = ("mode", "reason", "measure", "sampled")
FAST = "fast"
# Measured on the real pairs of docs/accuracy.md (300 proteins of S against
# T): strains of one species 0.95-1.0, species of one family 0.77, one order
# (Buchnera against E. coli and Klebsiella, whose F1 fast mode lowers by
# 0.02) 0.55-0.56, every farther pair 0.
CLOSE = 0.7
# Enough proteins for the median to move by less than the gap between the
# distances above; a few seconds of fast search at most.
SAMPLE = 300


def sample(lines, proteins):
    """The FASTA records of every k-th protein, k chosen so that about
    `proteins` records are kept, in their order."""
    records, current = [], None
    for line in lines:
        if line.startswith(">"):
            current = [line]
            records.append(current)
        elif current is not None:
            current.append(line)
    step = max(1, len(records) // proteins) if proteins > 0 else 1
    return [record for i, record in enumerate(records) if i % step == 0][:max(proteins, 0) or None]


def hits(lines):
    """(query, subject, bit score) of DIAMOND's tabular lines (qseqid sseqid
    bitscore ...); lines it could not have written are passed over."""
    for line in lines:
        parts = line.split("\t")
        try:
            yield parts[0], parts[1], float(parts[2])
        except (IndexError, ValueError):
            continue


def measure(probe, own):
    """(median ratio, proteins measured) from the probe's hits and the
    sample's hits against itself; (None, 0) without self scores."""
    selfs = {}
    for query, subject, score in own:
        if query == subject:
            selfs[query] = max(score, selfs.get(query, 0))
    best = {}
    for query, _, score in probe:
        if score > best.get(query, 0):
            best[query] = score
    ratios = [best.get(protein, 0) / score for protein, score in selfs.items() if score > 0]
    return (statistics.median(ratios) if ratios else None), len(ratios)


def choose(value, sampled, mode, configured=False):
    """(mode, reason) of a pair whose probe measured `value` over `sampled`
    proteins; `mode` is the configured (or default) mode."""
    if configured:
        return mode, "configured"
    if value is None:
        return mode, "probe without self scores"
    if mode == FAST:
        return mode, f"probe {value:.2f}; the mode is already fast"
    if value >= CLOSE:
        return FAST, f"probe {value:.2f} >= {CLOSE}: close pair"
    return mode, f"probe {value:.2f} < {CLOSE}"


def row(mode, reason, value, sampled):
    cells = [mode, reason, "NA" if value is None else f"{value:.3f}", str(sampled)]
    return "\t".join(COLUMNS) + "\n" + "\t".join(cells) + "\n"


def read_plan(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if len(lines) < 2 or lines[0].split("\t") != list(COLUMNS):
        raise ValueError(f"{path}: not a search plan")
    return dict(zip(COLUMNS, lines[1].split("\t")))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    take = commands.add_parser("sample")
    take.add_argument("fasta")
    take.add_argument("out")
    take.add_argument("--proteins", type=int, default=SAMPLE)
    decide = commands.add_parser("decide")
    decide.add_argument("probe")
    decide.add_argument("own")
    decide.add_argument("--mode", required=True)
    decide.add_argument("--configured", action="store_true")
    decide.add_argument("--out", required=True)
    show = commands.add_parser("mode")
    show.add_argument("plan")
    args = parser.parse_args(argv)
    try:
        if args.command == "sample":
            with open(args.out, "w", encoding="utf-8") as f:
                for record in sample(read_lines(args.fasta), args.proteins):
                    f.write("\n".join(record) + "\n")
        elif args.command == "decide":
            value, sampled = (None, 0) if args.configured else measure(hits(read_lines(args.probe)),
                                                                      hits(read_lines(args.own)))
            mode, reason = choose(value, sampled, args.mode, args.configured)
            with open(args.out, "w", encoding="utf-8") as f:
                f.write(row(mode, reason, value, sampled))
            print(f"search mode {mode}: {reason} ({sampled} sampled proteins)", file=sys.stderr)
        else:
            print(read_plan(args.plan)["mode"])
    except (OSError, ValueError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
