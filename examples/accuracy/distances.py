#!/usr/bin/env python3
"""The tables of docs/accuracy.md for the pairs at several distances, and the
rule of the automatic thresholds chosen on the training pairs.

  distances.py --workflow workflow.tsv --sweep sweep.tsv --modes modes.tsv
               --training S:T ... --thresholds S:T:FILE ... --out DIR

workflow.tsv holds compare.py's rows of the workflow's run (automatic
thresholds), sweep.tsv the same for each orthograft -O (column orth),
modes.tsv for each DIAMOND mode (columns mode, search_s, orth_option).
FILE is the thresholds file the workflow wrote for the pair (divergence,
threshold). Writes DIR/pairs.md and pairs.tsv (F1 at the default 0.5, with
the automatic rule, with the best single threshold; training or held out),
DIR/rule.md (the rule fitted on the training pairs, next to the one
workflow/scripts/thresholds.py applies) and DIR/modes.md. The reference is
proteinortho's groups.
"""

import argparse
import os
import sys

import thresholds

REFERENCE = "proteinortho_groups"
DEFAULT = 0.5
# Lineage (domain, phylum, class, order, family) of each species name's
# prefix, as NCBI's taxonomy gives it.
LINEAGE = {
    "saureus": ("Bacteria", "Bacillota", "Bacilli", "Bacillales", "Staphylococcaceae"),
    "hpylori": ("Bacteria", "Campylobacterota", "Epsilonproteobacteria", "Campylobacterales", "Helicobacteraceae"),
    "ecoli": ("Bacteria", "Pseudomonadota", "Gammaproteobacteria", "Enterobacterales", "Enterobacteriaceae"),
    "kpneumoniae": ("Bacteria", "Pseudomonadota", "Gammaproteobacteria", "Enterobacterales", "Enterobacteriaceae"),
    "baphidicola": ("Bacteria", "Pseudomonadota", "Gammaproteobacteria", "Enterobacterales", "Erwiniaceae"),
    "rdenitrificans": ("Bacteria", "Pseudomonadota", "Alphaproteobacteria", "Rhodobacterales", "Roseobacteraceae"),
    "mmaripaludis": ("Archaea", "Methanobacteriota", "Methanococci", "Methanococcales", "Methanococcaceae"),
    "mthermautotrophicus": ("Archaea", "Methanobacteriota", "Methanobacteria", "Methanobacteriales",
                            "Methanobacteriaceae"),
    "scerevisiae": ("Eukaryota", "Ascomycota", "Saccharomycetes", "Saccharomycetales", "Saccharomycetaceae"),
}
# The distance of two species is named after the deepest rank they share.
CLASSES = ["same species", "same family", "same order", "same class", "same phylum", "other phyla",
           "other domains"]
# Pairs on which the automatic rule must not fall below the default.
CLOSE = ("same species", "same family")
# The candidate rules: slope x divergence within [low, high].
SLOPES = [round(0.40 + 0.05 * i, 2) for i in range(25)]
LOWS = [0.10, 0.15, 0.20]
HIGHS = [0.5, 0.6, 0.7, 0.8]


def distance(source, target):
    a, b = source.split("_")[0], target.split("_")[0]
    if a == b:
        return "same species"
    shared = 0
    for x, y in zip(LINEAGE[a], LINEAGE[b]):
        if x != y:
            break
        shared += 1
    # shared ranks 0 (domain differs) .. 5 (family shared)
    return CLASSES[6 - shared] if shared < 5 else "same family"


def f1(precision, recall):
    if precision is None or recall is None or precision + recall == 0:
        return 0.0
    return 2 * precision * recall / (precision + recall)


def number(text):
    return None if text in ("-", "", "NA") else float(text)


def read_rows(path):
    """compare.py's rows against proteinortho's groups, as dicts."""
    with open(path) as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    header = lines[0]
    rows = [dict(zip(header, cells)) for cells in lines[1:]]
    return [r for r in rows if r["reference"] == REFERENCE]


def scores_of(row):
    p, r = number(row["precision"]), number(row["recall"])
    return {"precision": p, "recall": r, "f1": f1(p, r), "pairs": int(row["pairs"])}


def sweep_table(rows):
    """(source, target) -> {threshold: scores}"""
    out = {}
    for row in rows:
        out.setdefault((row["source"], row["target"]), {})[round(float(row["orth"]), 2)] = scores_of(row)
    return out


def best_fixed(by_threshold):
    """The threshold of the largest F1 (the higher of equal ones) and its scores."""
    value = max(by_threshold, key=lambda o: (round(by_threshold[o]["f1"], 6), o))
    return value, by_threshold[value]


def meets_goal(pair, value, by_threshold):
    """Within 0.03 F1 of the pair's best single threshold and, for strains
    and species of one family, at most 0.01 below the default's F1."""
    if value < best_fixed(by_threshold)[1]["f1"] - 0.03:
        return False
    return distance(*pair) not in CLOSE or value >= by_threshold[DEFAULT]["f1"] - 0.01


def fit_rule(training, sweep, divergences):
    """The (slope, low, high) whose thresholds on the training pairs meet the
    goal for the most pairs, then have the smallest worst shortfall to each
    pair's best F1, then the largest mean F1; of equal ones the first, that
    is the lowest thresholds (precision holds at every distance, recall is
    what a threshold too high loses). None when no candidate's thresholds
    are all in the sweep. Returns (rule, worst shortfall, mean F1)."""
    best = None
    for slope in SLOPES:
        for low in LOWS:
            for high in HIGHS:
                shortfalls, values, met = [], [], 0
                for pair in training:
                    o = thresholds.rule(divergences[pair], slope, 0.0, low, high)
                    if o not in sweep[pair]:
                        break
                    value = sweep[pair][o]["f1"]
                    shortfalls.append(value - best_fixed(sweep[pair])[1]["f1"])
                    values.append(value)
                    met += meets_goal(pair, value, sweep[pair])
                else:
                    key = (met, round(min(shortfalls), 6), round(sum(values) / len(values), 6))
                    if best is None or key > best[0]:
                        best = (key, (slope, low, high))
    if best is None:
        return None, None, None
    return best[1], best[0][1], best[0][2]


def fmt(value, digits=3):
    return "–" if value is None else f"{value:.{digits}f}"


def pair_rows(pairs, training, sweep, automatic, chosen):
    rows = []
    for pair in pairs:
        best_o, best = best_fixed(sweep[pair])
        rows.append({
            "source": pair[0], "target": pair[1], "distance": distance(*pair),
            "set": "training" if pair in training else "held out",
            "divergence": chosen[pair]["divergence"], "reciprocal_best_hits": chosen[pair]["reciprocal_best_hits"],
            "auto_orth": chosen[pair]["orth"], "default": sweep[pair][DEFAULT], "automatic": automatic[pair],
            "best_orth": best_o, "best": best,
        })
    return rows


def pairs_markdown(rows):
    lines = ["| added species | target | distance | set | divergence | -O auto | default 0.5: P / R / F1 "
             "| automatic: P / R / F1 | best fixed -O: P / R / F1 | auto − best | auto − default |",
             "|---|---|---|---|---:|---:|---|---|---|---:|---:|"]
    for r in rows:
        prf = [f"{fmt(x['precision'])} / {fmt(x['recall'])} / {fmt(x['f1'])}"
               for x in (r["default"], r["automatic"], r["best"])]
        lines.append(f"| {r['source']} | {r['target']} | {r['distance']} | {r['set']} | {r['divergence']} "
                     f"| {r['auto_orth']} | {prf[0]} | {prf[1]} | {r['best_orth']:.2f}: {prf[2]} "
                     f"| {r['automatic']['f1'] - r['best']['f1']:+.3f} "
                     f"| {r['automatic']['f1'] - r['default']['f1']:+.3f} |")
    return "\n".join(lines) + "\n"


def goal_lines(rows):
    lines = []
    for part in ("held out", "training"):
        chosen = [r for r in rows if r["set"] == part]
        within = [r for r in chosen if r["automatic"]["f1"] >= r["best"]["f1"] - 0.03]
        close = [r for r in chosen if r["distance"] in CLOSE]
        kept = [r for r in close if r["automatic"]["f1"] >= r["default"]["f1"] - 0.01]
        lines.append(f"{part}: automatic F1 within 0.03 of the best single threshold for {len(within)} of "
                     f"{len(chosen)} pairs; at most 0.01 below the default's F1 for {len(kept)} of "
                     f"{len(close)} pairs of one species or family")
    return "\n".join(lines) + "\n"


def modes_markdown(rows):
    """One line per mode: search time over all pairs and F1 by distance."""
    order = ["fast", "sensitive", "more-sensitive", "very-sensitive", "ultra-sensitive"]
    seen = {distance(row["source"], row["target"]) for row in rows}
    classes = [c for c in CLASSES if c in seen]
    per = {}
    for row in rows:
        entry = per.setdefault(row["mode"], {"seconds": 0.0, "f1": {c: [] for c in classes}, "all": []})
        entry["seconds"] += float(row["search_s"])
        value = scores_of(row)["f1"]
        entry["f1"][distance(row["source"], row["target"])].append(value)
        entry["all"].append(value)
    lines = ["| mode | search time (s), all pairs | " + " | ".join(f"mean F1 {c}" for c in classes)
             + " | mean F1 all |", "|---|---:|" + "---:|" * (len(classes) + 1)]
    for mode in [m for m in order if m in per] + [m for m in per if m not in order]:
        e = per[mode]
        means = [sum(v) / len(v) if v else None for v in [e["f1"][c] for c in classes] + [e["all"]]]
        lines.append(f"| {mode} | {e['seconds']:.0f} | " + " | ".join(fmt(m) for m in means) + " |")
    return "\n".join(lines) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--workflow", required=True)
    parser.add_argument("--sweep", required=True)
    parser.add_argument("--modes")
    parser.add_argument("--training", nargs="+", required=True, metavar="S:T")
    parser.add_argument("--thresholds", nargs="+", required=True, metavar="S:T:FILE")
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    chosen = {}
    for item in args.thresholds:
        source, target, path = item.split(":", 2)
        chosen[(source, target)] = thresholds.read_row(path)
    pairs = list(chosen)
    training = [tuple(p.split(":", 1)) for p in args.training]
    unknown = [p for p in training if p not in chosen]
    if unknown or 2 * len(training) > len(pairs):
        print(f"error: training pairs must be at most half of the pairs, all among them ({unknown})", file=sys.stderr)
        return 1
    sweep = sweep_table(read_rows(args.sweep))
    automatic = {(r["source"], r["target"]): scores_of(r) for r in read_rows(args.workflow)}
    rows = pair_rows(pairs, training, sweep, automatic, chosen)
    text = pairs_markdown(rows) + "\n" + goal_lines(rows)
    with open(os.path.join(args.out, "pairs.md"), "w") as f:
        f.write(text)
    print(text)

    divergences = {p: float(chosen[p]["divergence"]) for p in pairs}
    rule, worst, mean = fit_rule(training, sweep, divergences)
    slope, _, low, high = thresholds.RULES["all"]
    applied = (slope, low, high)
    text = (f"rule fitted on the {len(training)} training pairs: -O = {rule[0]} x divergence within "
            f"[{rule[1]}, {rule[2]}] (worst F1 shortfall to the best single threshold {worst:+.3f}, "
            f"mean F1 {mean:.3f})\n" if rule else "no rule fits the sweep\n")
    text += (f"rule of workflow/scripts/thresholds.py: -O = {applied[0]} x divergence within "
             f"[{applied[1]}, {applied[2]}]" + (" (the same)\n" if rule == applied else " (differs)\n"))
    with open(os.path.join(args.out, "rule.md"), "w") as f:
        f.write(text)
    print(text)
    if args.modes:
        text = modes_markdown(read_rows(args.modes))
        with open(os.path.join(args.out, "modes.md"), "w") as f:
            f.write(text)
        print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
