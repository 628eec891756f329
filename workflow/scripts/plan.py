#!/usr/bin/env python3
"""The DIAMOND mode of the searches between an added species S and each of
its targets.

  plan.py sample FASTA OUT [--proteins N]
  plan.py decide PROBE.m8 --target NAME FASTA ... --mode MODE [--configured] --out PLAN.tsv
  plan.py mode PLAN.tsv TARGET

Every search used to run at the configured mode (very-sensitive), which
distant pairs need and close pairs do not: between strains of one species,
DIAMOND's fast mode finds the same orthologs for a sixth of the processor
time, and between species of one family mid-sensitive finds them within
0.002 F1 for 0.6-0.75 of it (docs/accuracy.md, "Search time per
distance"). The pairs'
divergences are not known before their searches, so a probe measures them:
a sample of S's proteins (`sample`, evenly spread over the proteome)
searched in fast mode against one database of the sample itself and every
target's proteins (one run: a DIAMOND run costs a few tenths of a second
whatever the size of the query, more than the sample's search itself). The
sample's hits against itself give the self scores; E-values follow the
size of the whole database, which only drops a few of the weakest hits.

`decide` takes the probe's output and each target's FASTA (to tell whose
protein a hit is). For each target, over the sampled proteins with a self
score: the share with a hit in the target, and the median, over those with
a hit, of the best score over the self score (the divergence as
thresholds.py measures it, without the reciprocity). When at least HITS
of the sample hit the target, the median chooses the mode from TIERS: fast
from CLOSE on, mid-sensitive from NEAR on; otherwise, and wherever a tier
would search more sensitively than the configured (default) mode, the pair
takes that mode. With --configured (the configuration names the mode) that
mode is used whatever the probe says.
Writes PLAN.tsv (one row per target, columns COLUMNS) and prints each row's
reason on standard error. `mode` prints the mode of a target.
"""

import argparse
import statistics
import sys

from formats import read_lines

COLUMNS = ("target", "mode", "reason", "measure", "hits", "sampled")
FAST = "fast"
MID = "mid-sensitive"
# DIAMOND's modes from the least sensitive on. A tier only ever lowers the
# default mode; sensitive and more-sensitive have no tier: in DIAMOND
# 2.1.3 they cost 1.06-1.8 times very-sensitive's processor time on every
# measured pair (F1 within 0.004 of it).
MODES = (FAST, MID, "sensitive", "more-sensitive", "very-sensitive", "ultra-sensitive")
# Measured (300 proteins of S): strains of one species 0.95-1.0, where fast
# mode keeps F1 within 0.002 (real pairs of docs/accuracy.md); species of
# one family 0.86, where it lowered F1 by 0.017-0.018 with the candidates
# chosen by rank; simulated pairs 0.96 and 0.87-0.88 at 0.05 and 0.15
# substitutions per site (F1 within 0.002), 0.70-0.73 at 0.4 (F1 -0.034);
# Buchnera against E. coli and Klebsiella (one order) 0.59-0.60; farther
# pairs 0.59 or less, and beyond one order fewer than half of the sample
# hits the target.
CLOSE = 0.9
# Measured, mid-sensitive against very-sensitive (processor time over three
# kinds of runs, F1 change): species of one family (0.86, 4,300-5,000
# proteins) 0.60-0.74, -0.0002 and -0.0018; simulated pairs at 0.15
# substitutions per site (0.87-0.88; 1,150 and 1,900 proteins) 0.68-1.05,
# the same F1: the saving grows with the proteomes and is nil on the
# smallest. Farther it saves nothing certain: at 0.4 (0.70-0.73) 0.75-1.08,
# F1 -0.0003 and -0.0009; Buchnera against E. coli and Klebsiella (one
# order, 0.59-0.60) 0.93-0.97; at 0.8 (0.57-0.59) F1 -0.012 and -0.015.
# DIAMOND's default mode, between fast and mid-sensitive, lost 0.007-0.010
# F1 on the species of one family.
NEAR = 0.8
HITS = 0.5
# (lowest median, mode, what the reason calls the pair), closest first.
TIERS = ((CLOSE, FAST, "close pair"), (NEAR, MID, "near pair"))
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


def fasta_names(lines):
    return [line[1:].split(None, 1)[0] for line in lines if line.startswith(">") and line[1:].strip()]


def measure(probe, owner):
    """{target: (median ratio or None, share with a hit, proteins sampled)}
    from the probe's hits; owner maps a target's proteins to it. The
    sampled proteins are those with a hit against themselves."""
    probe = list(probe)
    selfs = {}
    for query, subject, score in probe:
        if query == subject:
            selfs[query] = max(score, selfs.get(query, 0))
    best = {}
    for query, subject, score in probe:
        target = owner.get(subject)
        if target is not None and query in selfs and score > best.get((query, target), 0):
            best[(query, target)] = score
    out = {}
    for target in sorted(set(owner.values())):
        ratios = [best[(p, target)] / own for p, own in selfs.items() if (p, target) in best and own > 0]
        out[target] = ((statistics.median(ratios) if ratios else None),
                       (len(ratios) / len(selfs) if selfs else 0.0), len(selfs))
    return out


def choose(value, hits, mode, configured=False):
    """(mode, reason) of a pair whose probe measured the median `value` over
    the share `hits` of the sample; `mode` is the configured (or default) one."""
    if configured:
        return mode, "configured"
    if value is None:
        return mode, "probe: no hit"
    text = f"probe {value:.2f} over {hits:.0%} of the sample"
    if mode == FAST:
        return mode, text + "; the mode is already fast"
    if hits < HITS:
        return mode, text
    for limit, tier, name in TIERS:
        if value >= limit:
            if less_sensitive(tier, mode):
                return tier, f"{text}: {name}"
            break
    return mode, text


def less_sensitive(mode, than):
    """Whether DIAMOND's mode `mode` is less sensitive than `than`; a mode
    outside MODES counts as more sensitive than all of them."""
    rank = lambda m: MODES.index(m) if m in MODES else len(MODES)
    return rank(mode) < rank(than)


def rows(measured, mode, configured):
    lines = ["\t".join(COLUMNS)]
    for target, (value, hits, sampled) in measured.items():
        chosen, reason = choose(value, hits, mode, configured)
        lines.append("\t".join([target, chosen, reason, "NA" if value is None else f"{value:.3f}", f"{hits:.3f}",
                                str(sampled)]))
    return "\n".join(lines) + "\n"


def read_plan(path):
    """{target: {column: text}} of a plan file."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if not lines or lines[0].split("\t") != list(COLUMNS):
        raise ValueError(f"{path}: not a search plan")
    return {cells[0]: dict(zip(COLUMNS, cells)) for cells in (line.split("\t") for line in lines[1:] if line)}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    take = commands.add_parser("sample")
    take.add_argument("fasta")
    take.add_argument("out")
    take.add_argument("--proteins", type=int, default=SAMPLE)
    decide = commands.add_parser("decide")
    decide.add_argument("probe")
    decide.add_argument("--target", nargs=2, action="append", required=True, metavar=("NAME", "FASTA"))
    decide.add_argument("--mode", required=True)
    decide.add_argument("--configured", action="store_true")
    decide.add_argument("--out", required=True)
    show = commands.add_parser("mode")
    show.add_argument("plan")
    show.add_argument("target")
    args = parser.parse_args(argv)
    try:
        if args.command == "sample":
            with open(args.out, "w", encoding="utf-8") as f:
                for record in sample(read_lines(args.fasta), args.proteins):
                    f.write("\n".join(record) + "\n")
        elif args.command == "decide":
            owner = {}
            for name, fasta in args.target:
                for protein in fasta_names(read_lines(fasta)):
                    owner[protein] = name
            measured = measure(hits(read_lines(args.probe)), owner)
            for name, _ in args.target:
                measured.setdefault(name, (None, 0.0, 0))
            text = rows(measured, args.mode, args.configured)
            with open(args.out, "w", encoding="utf-8") as f:
                f.write(text)
            for line in text.split("\n")[1:-1]:
                cells = line.split("\t")
                print(f"search mode against {cells[0]}: {cells[1]} ({cells[2]})", file=sys.stderr)
        else:
            plan = read_plan(args.plan)
            if args.target not in plan:
                raise ValueError(f"{args.plan}: no plan for {args.target}")
            print(plan[args.target]["mode"])
    except (OSError, ValueError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
