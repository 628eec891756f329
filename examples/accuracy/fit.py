#!/usr/bin/env python3
"""Fits the workflow's candidate choice and weight threshold rule on the
training pairs of the simulated and the real sets, and checks them on the
held-out pairs of both (docs/accuracy.md, "The rules refitted").

  fit.py --truth TRUTH_FOLDER --real DISTANCES_FOLDER [--out DIR]

TRUTH_FOLDER is truth.sh's output (rows.tsv, pairs.tsv), DISTANCES_FOLDER
distances.sh's (sweep_candidates.tsv, work/results/S/T.thresholds.tsv). A
rule is a candidate choice (every hit; or pairs within a fraction of both
genes' best scores, the fraction fixed or intercept + slope x divergence
within [low, high]) and -O = slope x divergence + intercept within [low,
high], both to the nearest 0.05 (workflow/scripts/thresholds.py). Training
pairs: the simulated targets at 0.05, 0.4 and 1.5 substitutions per site
and the five real training pairs of distances.sh; all other pairs are held
out. The goal a rule is fitted to: on every training pair, F1 at least the
reference's (proteinortho against the truth for simulated pairs; today's
workflow, every hit a candidate with the rule of before, for real pairs),
so the rule maximises the worst margin to it (to 0.001), then the mean F1
against the truth (the real set's reference is another method, proteinortho,
so it guards the rule but does not steer it). Writes the
held-out table and the candidates measured to standard output (and
DIR/fit.md).
"""

import argparse
import collections
import itertools
import os
import sys

import thresholds

from distances import distance as real_distance, f1 as f1_of, number

SIM_TRAINING = (0.05, 0.4, 1.5)
REAL_TRAINING = {("saureus_nctc8325", "saureus_n315"), ("hpylori_g94", "hpylori_f32"),
                 ("kpneumoniae_ntuh", "ecoli_mg1655"), ("hpylori_g94", "saureus_n315"),
                 ("saureus_nctc8325", "ecoli_mg1655")}
GRID = [round(0.05 * i, 2) for i in range(1, 19)]
SLOPES = [round(0.1 * i, 1) for i in range(0, 11)]
INTERCEPTS = [-0.1, -0.05, 0.0, 0.05, 0.1]
LOWS = [0.05, 0.1]
HIGHS = [0.3, 0.5, 0.6, 0.8]
# The window's rules: intercept + slope x divergence within [low, high].
WINDOW_INTERCEPTS = [round(0.4 + 0.05 * i, 2) for i in range(9)]
WINDOW_SLOPES = [round(0.3 + 0.05 * i, 2) for i in range(11)]
WINDOW_BOUNDS = [(0.7, 0.95), (0.75, 0.95), (0.7, 1.0)]
BEFORE = ("all",) + thresholds.RULES["all"]
NAMED = {"0.5 x divergence + 0.1, every hit": ("all", 0.5, 0.1, 0.1, 0.6)}

Pair = collections.namedtuple("Pair", "set name distance training divergence reference f1")


def read_tsv(path):
    with open(path) as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    return [dict(zip(lines[0], cells)) for cells in lines[1:]]


def choice_name(text):
    """distances.sh names a choice reciprocal:F, truth.sh rankF."""
    return "rank" + text.split(":", 1)[1] if text.startswith("reciprocal:") else text


def sim_pairs(folder):
    rows = read_tsv(os.path.join(folder, "rows.tsv"))
    divergences = {(r["setting"], r["target"]): r["divergence"] for r in read_tsv(os.path.join(folder, "pairs.tsv"))}
    sweep, reference = collections.defaultdict(dict), {}
    for r in rows:
        key = (r["setting"], r["target"])
        if r["method"] == "sweep":
            sweep[key][(r["choice"], float(r["orth"]))] = float(r["f1"])
        elif r["method"] == "proteinortho" and r["target"] != "paralogs":
            reference[key] = float(r["f1"])
    out = []
    for (setting, target), f1 in sweep.items():
        d = float(next(r["distance"] for r in rows if r["setting"] == setting and r["target"] == target))
        out.append(Pair(f"simulated {setting}", target, d, d in SIM_TRAINING,
                        number(divergences[(setting, target)]), reference[(setting, target)], f1))
    return out


def real_pairs(folder):
    sweep = collections.defaultdict(dict)
    for r in read_tsv(os.path.join(folder, "sweep_candidates.tsv")):
        if r["reference"] != "proteinortho_groups":
            continue
        sweep[(r["source"], r["target"])][(choice_name(r["candidates"]), float(r["orth"]))] = \
            f1_of(number(r["precision"]), number(r["recall"]))
    out = []
    for (s, t), f1 in sweep.items():
        row = thresholds.read_row(os.path.join(folder, "work", "results", s, f"{t}.thresholds.tsv"))
        divergence = number(row["divergence"])
        pair = Pair("real", f"{s}-{t}", real_distance(s, t), (s, t) in REAL_TRAINING, divergence, None, f1)
        out.append(pair._replace(reference=value(pair, BEFORE)))
    return out


def threshold(rule, divergence):
    """-O of a rule (choice, slope, intercept, low, high) for a divergence;
    0.5, orthograft's default, where the divergence was not measured."""
    if divergence is None:
        return 0.5
    return thresholds.rule(divergence, *rule[1:])


def choice_of(rule, divergence):
    """The sweep's choice a rule takes for a divergence: "all", "rankF", or
    for a window rule (intercept, slope, low, high) its fraction, the narrow
    one where the divergence was not measured (thresholds.py)."""
    if isinstance(rule[0], str):
        return rule[0]
    if divergence is None:
        return f"rank{thresholds.WITHIN_UNMEASURED:g}"
    intercept, slope, low, high = rule[0]
    return f"rank{thresholds.rule(divergence, slope, intercept, low, high):g}"


def value(pair, rule):
    return pair.f1.get((choice_of(rule, pair.divergence), threshold(rule, pair.divergence)))


def windows():
    for intercept, slope, (low, high) in itertools.product(WINDOW_INTERCEPTS, WINDOW_SLOPES, WINDOW_BOUNDS):
        yield intercept, slope, low, high


def rules(choices, with_windows):
    for choice in list(choices) + (list(windows()) if with_windows else []):
        for slope, intercept, low, high in itertools.product(SLOPES, INTERCEPTS, LOWS, HIGHS):
            if low < high:
                yield choice, slope, intercept, low, high


def fit(pairs, choices, with_windows=True):
    """The rule of the largest worst margin to the references, then of the
    largest mean F1 of the simulated pairs (of all, without any); (rule,
    worst margin, that mean F1)."""
    best = None
    for rule in rules(choices, with_windows):
        values = [value(p, rule) for p in pairs]
        if None in values:
            continue
        margins = [v - p.reference for v, p in zip(values, pairs)]
        truth = [v for v, p in zip(values, pairs) if p.set != "real"] or values
        key = (round(min(margins), 3), round(sum(truth) / len(truth), 4))
        if best is None or key > best[0]:
            best = (key, rule)
    return best[1], best[0][0], best[0][1]


def describe(rule):
    choice, slope, intercept, low, high = rule
    if isinstance(choice, str):
        who = "every hit" if choice == "all" else f"best hits both ways within {choice[4:]} of the best score"
    else:
        who = (f"best hits both ways within {choice[0]} + {choice[1]} x divergence, within [{choice[2]}, "
               f"{choice[3]}], of the best score")
    return f"{who}; -O = {slope} x divergence {'+' if intercept >= 0 else '-'} {abs(intercept)} within [{low}, {high}]"


def table(pairs, fitted):
    lines = ["| set | pair | distance | training | divergence | reference F1 | before: -O / F1 "
             "| fitted: choice, -O / F1 | fitted − reference | best single: choice, -O / F1 |",
             "|---|---|---|---|---:|---:|---|---|---:|---|"]
    for p in sorted(pairs, key=lambda p: (p.set, not p.training, str(p.distance), p.name)):
        best_key = max(p.f1, key=lambda k: (p.f1[k], k[1]))
        now = value(p, fitted)
        chosen = choice_of(fitted, p.divergence)
        lines.append(f"| {p.set} | {p.name} | {p.distance} | {'yes' if p.training else 'held out'} "
                     f"| {'NA' if p.divergence is None else f'{p.divergence:.3f}'} | {p.reference:.3f} "
                     f"| {threshold(BEFORE, p.divergence)} / {value(p, BEFORE):.3f} "
                     f"| {chosen}, {threshold(fitted, p.divergence)} / {now:.3f} | {now - p.reference:+.3f} "
                     f"| {best_key[0]}, {best_key[1]} / {p.f1[best_key]:.3f} |")
    return "\n".join(lines)


def summary(name, rule, pairs):
    values = [(value(p, rule), p) for p in pairs]
    margins = [v - p.reference for v, p in values]
    below = sum(1 for m in margins if m < 0)
    return (f"| {name} | {describe(rule)} | {min(margins):+.3f} | {below} of {len(pairs)} "
            f"| {sum(v for v, _ in values) / len(values):.3f} |")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--truth", required=True)
    parser.add_argument("--real", required=True)
    parser.add_argument("--out")
    args = parser.parse_args(argv)
    pairs = sim_pairs(args.truth) + real_pairs(args.real)
    training = [p for p in pairs if p.training]
    held_out = [p for p in pairs if not p.training]
    choices = sorted({k[0] for p in pairs for k in p.f1})
    fitted, worst, mean = fit(training, choices)
    applied = (thresholds.WITHIN,) + thresholds.RULES["reciprocal"]
    candidates = {"fitted on the training pairs": fitted, "applied (workflow/scripts/thresholds.py)": applied,
                  "before (workflow today)": BEFORE,
                  "0.5 x divergence + 0.1, chosen candidates": (fitted[0], 0.5, 0.1, 0.1, 0.6), **NAMED}
    for choice in choices:
        candidates[f"fitted, {choice} only"] = fit(training, [choice], False)[0]
    lines = [f"rule fitted on {len(training)} training pairs: {describe(fitted)} "
             f"(worst margin {worst:+.3f}, mean F1 {mean:.3f})", ""]
    for part, chosen in (("training", training), ("held out", held_out)):
        lines += [f"### Rules on the {part} pairs", "",
                  "| rule | what | worst F1 − reference | pairs below the reference | mean F1 |",
                  "|---|---|---:|---:|---:|"]
        lines += [summary(name, rule, chosen) for name, rule in candidates.items()] + [""]
    lines += ["### Every pair", "", table(pairs, fitted), ""]
    text = "\n".join(lines)
    print(text)
    if args.out:
        with open(os.path.join(args.out, "fit.md"), "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
