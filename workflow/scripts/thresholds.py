#!/usr/bin/env python3
"""orthograft's weight thresholds for one (species, target), from the data.

  thresholds.py S_T T_S S_S --config CONFIG_INI [--orth X] [--para Y] [--candidates all|reciprocal]
                --tsv OUT.tsv

S_T, T_S and S_S are the score matrices of the added species S against the
target T, of T against S and of S against itself. Prints the orthograft
options (-O, -P) of the thresholds chosen, nothing for a threshold left to
the collection's [add] section, and writes them with the divergence measure
to OUT.tsv (columns COLUMNS); a threshold left to the collection is written
with the value orthograft takes then (CONFIG_INI's [add], else its
default). --orth and --para are thresholds set in the workflow
configuration: they win over the automatic choice.

The divergence of a pair of species is the median, over the reciprocal best
hits between them, of the hit's score divided by the self score of the added
species' protein: near 1 for strains of one species, near 0.2 for bacteria
of different phyla. Orthologs' weights fall with it, so one weight threshold
that suits close species misses most orthologs of distant ones
(docs/workflow.md, docs/accuracy.md).
"""

import argparse
import sys

from formats import Config, FormatError, read_score_lines, read_self_score_lines

COLUMNS = ("divergence", "reciprocal_best_hits", "orth", "orth_from", "para", "para_from")

# The rules, fitted on the training pairs of docs/accuracy.md: the threshold
# follows the divergence, slope times it plus an intercept (orthologs of
# distant species weigh about what their hits score against the gene's self
# score), within [low, high]; in steps of 0.05, the finest the accuracy
# measurements resolve. One rule for each candidate choice
# (scripts/candidates.py). With every hit a candidate ("all"), the ceiling
# keeps out the paralogs of species of one family, which lose orthologs
# faster than they shed co-orthologs above it. With the candidates chosen
# by rank ("reciprocal"), old paralogs are already left out and the
# threshold only has to drop chance hits.
RULES = {
    # candidates: (slope, intercept, low, high)
    "all": (0.85, 0.0, 0.1, 0.6),
    "reciprocal": (0.0, 0.1, 0.1, 0.1),
}
STEP = 0.05
# The fraction of a gene's best score within which its hits stay ortholog
# candidates (scripts/candidates.py), from the divergence the same way:
# intercept + slope x divergence within [low, high]. Close species keep a
# narrow window: an old paralog scores nearly as well as the ortholog there.
# Distant species need a wider one: the scores of their orthologs scatter,
# so the true partner is often not the best hit.
WITHIN = (0.5, 0.75, 0.7, 0.95)
# The window where the divergence is not measured.
WITHIN_UNMEASURED = 0.95
# Fewer reciprocal best hits than this say nothing about the pair's
# divergence (a tiny proteome, a failed search): the collection decides.
MIN_RECIPROCAL = 20
# orthograft's own -O and -P when neither its command line nor the
# collection's [add] section sets them.
ORTHOGRAFT_DEFAULTS = {"orth": 0.5, "para": 0.5}


def best_hits(lines, best=None):
    """query -> (best score, subjects of that score), self hits left out;
    with best, the best hits of earlier lines of the same matrix, which
    these lines update."""
    best = {} if best is None else best
    # Unpacked rather than read by name: this loop runs once per line of
    # two matrices in every orthograft job.
    for query, subject, score, _, error in lines:
        if error is not None or query == subject:
            continue
        found = best.get(query)
        if found is None or score > found[0]:
            best[query] = (score, {subject})
        elif score == found[0]:
            found[1].add(subject)
    return best


def self_scores(lines):
    return {query: score for query, subject, score, _, error in lines if error is None and query == subject}


def median(values):
    """statistics.median's value, without importing statistics (and with it
    fractions, decimal and random) into every orthograft job."""
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def divergence(s_t, t_s, s_s):
    """(median ratio, number of reciprocal best hits) from the lines of the
    three matrices (of S against itself, its self hits are enough); the
    ratio is None without reciprocal best hits. A protein of S without a
    self score has no ratio."""
    return divergence_of(best_hits(s_t), best_hits(t_s), self_scores(s_s))


def divergence_of(forward, backward, own):
    """divergence() from the best hits of S_T and T_S (best_hits) and the
    self scores of S."""
    ratios = []
    for x, (score, partners) in forward.items():
        if x not in own or own[x] <= 0:
            continue
        if any(x in backward.get(y, (None, ()))[1] for y in partners):
            ratios.append(score / own[x])
    return (median(ratios) if ratios else None), len(ratios)


def automatic_orth(measure, reciprocal, candidates="all"):
    """The ortholog weight threshold for a pair of this divergence, or None
    when the measure is not to be trusted."""
    if measure is None or reciprocal < MIN_RECIPROCAL:
        return None
    return rule(measure, *RULES[candidates])


def automatic_within(measure, reciprocal):
    """The candidates' window for a pair of this divergence."""
    if measure is None or reciprocal < MIN_RECIPROCAL:
        return WITHIN_UNMEASURED
    intercept, slope, low, high = WITHIN
    return rule(measure, slope, intercept, low, high)


def rule(measure, slope, intercept, low, high):
    """slope times the divergence plus intercept, within [low, high], to
    the nearest STEP."""
    return round(round(min(high, max(low, slope * measure + intercept)) / STEP) * STEP, 2)


def collection_thresholds(config):
    """-O and -P as orthograft takes them without options: from the [add]
    section of config (a formats.Config), else its defaults."""
    return {key: config.add.get(key.upper(), ORTHOGRAFT_DEFAULTS[key]) for key in ("orth", "para")}


def decide(configured, measure, reciprocal, collection, candidates="all"):
    """The thresholds of a run: {"orth": (value, from), "para": (value, from)}
    with from one of configured, automatic or collection; collection holds
    the values orthograft takes when no option sets them
    (collection_thresholds). A configured value always wins."""
    out = {}
    for key, automatic in (("orth", automatic_orth(measure, reciprocal, candidates)), ("para", None)):
        if configured.get(key) is not None:
            out[key] = (configured[key], "configured")
        elif automatic is not None:
            out[key] = (automatic, "automatic")
        else:
            out[key] = (collection[key], "collection")
    return out


def options(chosen):
    """orthograft's options; none for a threshold the collection sets, which
    orthograft reads itself."""
    return " ".join(f"-{letter}{chosen[key][0]}" for key, letter in (("orth", "O"), ("para", "P"))
                    if chosen[key][1] != "collection")


def describe(measure, reciprocal, chosen):
    """One line for the run's log."""
    text = "divergence " + ("not measured" if measure is None else f"{measure:.3f}")
    text += f" over {reciprocal} reciprocal best hits;"
    for key, letter in (("orth", "O"), ("para", "P")):
        value, source = chosen[key]
        text += f" -{letter} {value:g} ({source})"
    return text


def row(measure, reciprocal, chosen):
    cells = ["NA" if measure is None else f"{measure:.3f}", str(reciprocal)]
    for key in ("orth", "para"):
        value, source = chosen[key]
        cells += [f"{value:g}", source]
    return "\t".join(COLUMNS) + "\n" + "\t".join(cells) + "\n"


def read_row(path):
    """The thresholds file as a dict of its columns (values as text)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if len(lines) < 2 or lines[0].split("\t") != list(COLUMNS):
        raise ValueError(f"{path}: not a thresholds file")
    return dict(zip(COLUMNS, lines[1].split("\t")))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("s_t")
    parser.add_argument("t_s")
    parser.add_argument("s_s")
    parser.add_argument("--config", required=True)
    parser.add_argument("--orth", type=float)
    parser.add_argument("--para", type=float)
    parser.add_argument("--candidates", choices=sorted(RULES), default="all")
    parser.add_argument("--tsv", required=True)
    args = parser.parse_args(argv)
    try:
        measure, reciprocal = divergence(read_score_lines(args.s_t), read_score_lines(args.t_s),
                                         read_self_score_lines(args.s_s))
        collection = collection_thresholds(Config(args.config))
    except (OSError, FormatError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    chosen = decide({"orth": args.orth, "para": args.para}, measure, reciprocal, collection, args.candidates)
    with open(args.tsv, "w", encoding="utf-8") as f:
        f.write(row(measure, reciprocal, chosen))
    print(describe(measure, reciprocal, chosen), file=sys.stderr)
    print(options(chosen))
    return 0


if __name__ == "__main__":
    sys.exit(main())
