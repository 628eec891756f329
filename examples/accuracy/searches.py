#!/usr/bin/env python3
"""Tables of searches.sh: search processor time and F1 per pair and per
distance, before and after the search plan.

  searches.py --run SET VARIANT FOLDER ... --truth TRUTH_FOLDER --tsv OUT.tsv

FOLDER is a run's folder: diamond.times (one line per DIAMOND call: user
seconds, system seconds, wall seconds, its arguments) and f1.tsv (compare.py's
rows for the real set, truth.py's for a simulated one). Prints markdown.
"""

import argparse
import collections
import os
import statistics
import sys

import distances

def text_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def calls(path):
    """(kind, a, b, mode, processor seconds) of every DIAMOND call; kind is
    makedb, probe (of the added species a) or search (a against b; a is
    "query" for several targets against b at once)."""
    out = []
    for line in text_lines(path):
        parts = line.rstrip("\n").split("\t")
        if len(parts) < 4 or not parts[0][:1].isdigit():
            continue  # /usr/bin/time's own notes (a non-zero exit)
        seconds = float(parts[0]) + float(parts[1])
        args = parts[3].split()
        value = lambda option: args[args.index(option) + 1] if option in args else ""
        name = lambda path: os.path.basename(path).split(".")[0]
        if args[0] == "makedb":
            out.append(("makedb", name(value("--in")), "", "", seconds))
            continue
        mode = next((a[2:] for a in args if a in ("--fast", "--mid-sensitive", "--sensitive", "--more-sensitive",
                                                 "--very-sensitive", "--ultra-sensitive")), "default")
        if "/plan/" in value("--query"):
            # The probe of an added species: its sample in plan/S/.
            out.append(("probe", os.path.basename(os.path.dirname(value("--query"))), "", mode, seconds))
            continue
        out.append(("search", name(value("--query")), name(value("--db")), mode, seconds))
    return out


def letters(path):
    total = 0
    for line in text_lines(path):
        if not line.startswith(">"):
            total += len(line.strip())
    return total


def batched_targets(folder, s, mode):
    """The targets searched against s together in this mode (batch.py's log
    line), with their share of the run by the letters of their proteomes."""
    log = os.path.join(folder, "work", "logs", s, f"search_targets_{s}.log")
    prefix = f"search mode {mode}: "
    for line in text_lines(log):
        if line.startswith(prefix):
            names = line[len(prefix):].split()
            sizes = {t: letters(os.path.join(folder, "work", "sieved", f"{t}.faa")) for t in names}
            return {t: size / sum(sizes.values()) for t, size in sizes.items()}
    raise ValueError(f"{log}: no search in mode {mode}")


def real_f1(path):
    rows = {}
    lines = [line.rstrip("\n").split("\t") for line in text_lines(path)]
    head = lines[0]
    for cells in lines[1:]:
        row = dict(zip(head, cells))
        if row["reference"] != "proteinortho_groups":
            continue
        found, ref, shared = int(row["pairs"]), int(row["reference_pairs"]), int(row["shared_pairs"])
        rows[(row["source"], row["target"])] = 2 * shared / (found + ref) if found + ref else 0.0
    return rows


def truth_f1(path, added):
    rows = {}
    lines = [line.rstrip("\n").split("\t") for line in text_lines(path)]
    head = lines[0]
    for cells in lines[1:]:
        row = dict(zip(head, cells))
        if row["method"] == "workflow":
            rows[(added, row["target"])] = float(row["f1"])
    return rows


def truth_distances(truth, setting):
    out, added = {}, None
    for line in text_lines(os.path.join(truth, setting, "sim", "species.tsv")):
        name, role, distance = line.rstrip("\n").split("\t")
        if role == "added":
            added = name
        elif role == "target":
            out[name] = f"{float(distance):g} subst./site"
    out["paralogs"] = "paralogs of the added species"
    return added, out


def pair_rows(set_name, runs, truth):
    """One row per (added species, target) of a set, with both variants."""
    per = {}
    for variant, folder in runs.items():
        found = calls(os.path.join(folder, "diamond.times"))
        if set_name == "real":
            f1 = real_f1(os.path.join(folder, "f1.tsv"))
            added = {s for s, _ in f1}
            name_distance = distances.distance
        else:
            added_one, by_target = truth_distances(truth, set_name)
            f1 = truth_f1(os.path.join(folder, "f1.tsv"), added_one)
            added = {added_one}
            name_distance = lambda s, t: by_target[t]
        for (s, t), value in f1.items():
            row = per.setdefault((s, t), {"set": set_name, "added": s, "target": t, "distance": name_distance(s, t)})
            row[f"f1_{variant}"] = value
            row[f"search_s_{variant}"] = 0.0
            row[f"mode_{variant}"] = ""
        totals = collections.Counter()
        for kind, a, b, mode, seconds in found:
            if kind != "makedb":
                totals[kind] += seconds
            if kind == "makedb" or a == b:
                continue
            if kind == "probe":
                # One probe for all targets of a: shared out by their size.
                targets = [t for s, t in per if s == a and t != "paralogs"]
                sizes = {t: letters(os.path.join(folder, "work", "sieved", f"{t}.faa")) for t in targets}
                for t in targets:
                    per[(a, t)][f"search_s_{variant}"] += seconds * sizes[t] / sum(sizes.values())
                continue
            if kind == "search" and a == "query":
                # One run of several targets against b: shared out by size.
                for target, share in batched_targets(folder, b, mode).items():
                    if (b, target) in per:
                        per[(b, target)][f"search_s_{variant}"] += share * seconds
                        per[(b, target)][f"mode_{variant}"] = mode
                continue
            pair = (a, b) if a in added else (b, a)
            if pair not in per:
                continue
            per[pair][f"search_s_{variant}"] += seconds
            if kind == "search":
                per[pair][f"mode_{variant}"] = mode
        self_added = sum(sec for kind, a, b, _, sec in found if kind == "search" and a == b and a in added)
        self_target = sum(sec for kind, a, b, _, sec in found if kind == "search" and a == b and a not in added)
        # Each addition's own searches, a target's search against itself
        # shared among the additions against that target.
        own = collections.Counter()
        for kind, a, b, _, sec in found:
            if kind == "search" and a == b:
                users = [s for s, t in per if t == a] if a not in added else [a]
                for s in users:
                    own[s] += sec / len(users)
        for (s, t), row in per.items():
            own[s] += row.get(f"search_s_{variant}", 0.0)
        for s, seconds in sorted(own.items()):
            yield ("addition", set_name, variant, s, seconds)
        yield ("total", set_name, variant, totals["search"] + totals["probe"], totals["probe"], self_added,
               self_target, sum(sec for kind, *_, sec in found if kind == "makedb"))
    for row in per.values():
        yield row


def ratio(after, before):
    return f"{after / before:.2f}" if before else "NA"


def markdown(pairs, totals):
    out = ["| set | added | target | distance | mode after | search s before | search s after | ratio "
           "| F1 before | F1 after | F1 change |", "|---|---|---|---|---|---:|---:|---:|---:|---:|---:|"]
    for r in pairs:
        out.append(f"| {r['set']} | {r['added']} | {r['target']} | {r['distance']} | {r['mode_after']} "
                   f"| {r['search_s_before']:.1f} | {r['search_s_after']:.1f} "
                   f"| {ratio(r['search_s_after'], r['search_s_before'])} | {r['f1_before']:.4f} "
                   f"| {r['f1_after']:.4f} | {r['f1_after'] - r['f1_before']:+.4f} |")
    out += ["", "| set | distance | pairs | search s before | search s after | ratio | mean F1 before "
            "| mean F1 after | largest F1 change |", "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    groups = collections.defaultdict(list)
    for r in pairs:
        groups[(r["set"], r["distance"])].append(r)
    for (set_name, distance), rows in groups.items():
        before = sum(r["search_s_before"] for r in rows)
        after = sum(r["search_s_after"] for r in rows)
        change = max((r["f1_after"] - r["f1_before"] for r in rows), key=abs)
        out.append(f"| {set_name} | {distance} | {len(rows)} | {before:.1f} | {after:.1f} | {ratio(after, before)} "
                   f"| {statistics.mean(r['f1_before'] for r in rows):.4f} "
                   f"| {statistics.mean(r['f1_after'] for r in rows):.4f} | {change:+.4f} |")
    out += ["", "| set | variant | all searches s | of which probes | added against itself | targets against "
            "themselves | makedb s |", "|---|---|---:|---:|---:|---:|---:|"]
    additions = collections.defaultdict(dict)
    for _, set_name, variant, s, seconds in (x for x in totals if x[0] == "addition"):
        additions[(set_name, s)][variant] = seconds
    totals = [x for x in totals if x[0] == "total"]
    for _, set_name, variant, search, probe, self_added, self_target, makedb in totals:
        out.append(f"| {set_name} | {variant} | {search:.1f} | {probe:.1f} | {self_added:.1f} | {self_target:.1f} "
                   f"| {makedb:.1f} |")
    out += ["", "| set | added species | its searches s before | after | ratio |", "|---|---|---:|---:|---:|"]
    for (set_name, s), seconds in additions.items():
        out.append(f"| {set_name} | {s} | {seconds.get('before', 0):.1f} | {seconds.get('after', 0):.1f} "
                   f"| {ratio(seconds.get('after', 0), seconds.get('before', 0))} |")
    return "\n".join(out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--run", nargs=3, action="append", required=True, metavar=("SET", "VARIANT", "FOLDER"))
    parser.add_argument("--truth", required=True)
    parser.add_argument("--tsv", required=True)
    args = parser.parse_args(argv)
    sets = collections.defaultdict(dict)
    for set_name, variant, folder in args.run:
        sets[set_name][variant] = folder
    pairs, totals = [], []
    for set_name, runs in sets.items():
        for item in pair_rows(set_name, runs, args.truth):
            (totals if isinstance(item, tuple) else pairs).append(item)
    columns = ["set", "added", "target", "distance", "mode_before", "mode_after", "search_s_before",
               "search_s_after", "f1_before", "f1_after"]
    with open(args.tsv, "w", encoding="utf-8") as f:
        f.write("\t".join(columns) + "\n")
        for r in pairs:
            f.write("\t".join(str(r.get(c, "")) for c in columns) + "\n")
    print(markdown(pairs, totals))
    return 0


if __name__ == "__main__":
    sys.exit(main())
