#!/usr/bin/env python3
"""Summary of a species' additions, from the counts of each orthograft run.

  report.py --species NAME --kind KIND [--geneinfo-log LOG]
            --run TARGET RESULTS [BENCHMARK [THRESHOLDS [PLAN]]] ... [--search-mode MODE]
            --tsv OUT.tsv --png OUT.png

RESULTS is the counts file results.py wrote after the run against TARGET,
BENCHMARK Snakemake's benchmark file of that job, THRESHOLDS the file
thresholds.py wrote for it (the weight thresholds and the divergence), PLAN
the plan of the species' searches (plan.py); a run without one was searched at
--search-mode, the mode the configuration names. Writes one row per target
to OUT.tsv (columns in COLUMNS) and a figure of the orthologs per target
and the split of the genes by number of orthologs to OUT.png.
"""

import argparse
import os
import sys

import plan
import thresholds

COLUMNS = [
    ("target", "target species"),
    ("genes", "genes of the added species"),
    ("genes_with_orthologs", "genes with at least one accepted ortholog"),
    ("ortholog_pairs", "accepted ortholog pairs (rows written)"),
    ("genes_0_orth", "genes without ortholog"),
    ("genes_1_orth", "genes with one ortholog"),
    ("genes_many_orth", "genes with two or more orthologs"),
    ("paralog_pairs", "paralogous gene pairs of the added species"),
    ("divergence", "median score of reciprocal best hits over the added gene's self score"),
    ("orth_threshold", "orthograft -O of the run"),
    ("orth_from", "configured, automatic (from the divergence) or collection ([add] of config.ini)"),
    ("para_threshold", "orthograft -P of the run"),
    ("para_from", "configured or collection"),
    ("search_mode", "DIAMOND mode of the searches between the species and the target"),
    ("search_reason", "why: configured, or what the probe of the pair measured"),
    ("wall_s", "wall-clock seconds of the job"),
    ("orthologs_written_to", "where the pairs went, inside the collection"),
]
COUNTS = [name for name, _ in COLUMNS[1:8]]


class ResultsError(Exception):
    pass


def read_results(path):
    """The counts of one run, from the file results.py wrote."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if len(lines) < 2:
        raise ResultsError("no header and row")
    row = dict(zip(lines[0].split("\t"), lines[1].split("\t")))
    try:
        out = {name: int(row[name]) for name in COUNTS}
    except (KeyError, ValueError):
        raise ResultsError(f"a count of {', '.join(COUNTS)} is missing or not a number")
    out["orthologs_written_to"] = row.get("orthologs_written_to", "")
    return out


def wall_seconds(benchmark):
    """The s column of a Snakemake benchmark file, or None."""
    if not benchmark or not os.path.exists(benchmark):
        return None
    with open(benchmark) as f:
        header = f.readline().rstrip("\n").split("\t")
        values = f.readline().rstrip("\n").split("\t")
    try:
        return float(values[header.index("s")])
    except (ValueError, IndexError):
        return None


def read_thresholds(path):
    """The threshold columns of the report from thresholds.py's file; NA
    without one (a run of an older workflow)."""
    if not path or not os.path.exists(path):
        return {}
    try:
        row = thresholds.read_row(path)
    except ValueError as error:
        raise ResultsError(str(error))
    return {"divergence": row["divergence"], "orth_threshold": row["orth"], "orth_from": row["orth_from"],
            "para_threshold": row["para"], "para_from": row["para_from"]}


def read_plan(path, configured, target):
    """The search columns of the report from the plan of the species'
    searches, or the configured mode when there was no plan."""
    if path and os.path.exists(path):
        try:
            row = plan.read_plan(path).get(target)
        except ValueError as error:
            raise ResultsError(str(error))
        return {"search_mode": row["mode"], "search_reason": row["reason"]} if row else {}
    return {"search_mode": configured, "search_reason": "configured"} if configured else {}


def threshold_label(row):
    if not row.get("orth_from"):
        return ""
    label = f"\n-O {row['orth_threshold']} ({row['orth_from']})" if row["orth_from"] != "collection" \
        else "\n-O of the collection"
    if row.get("divergence") not in (None, "NA"):
        label += f", divergence {row['divergence']}"
    return label


def write_tsv(path, rows):
    with open(path, "w") as out:
        out.write("\t".join(name for name, _ in COLUMNS) + "\n")
        for row in rows:
            cells = []
            for name, _ in COLUMNS:
                value = row.get(name)
                if value is None:
                    value = "NA"
                elif isinstance(value, float):
                    value = f"{value:.1f}"
                cells.append(str(value))
            out.write("\t".join(cells) + "\n")


def plot(path, species, subtitle, rows):
    # A Figure on Agg's canvas needs none of pyplot's figure managers and
    # backend switching, whose import costs a few hundredths of a second
    # beyond matplotlib's own; the PNG is the same byte for byte.
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    targets = [r["target"] for r in rows]
    fig = Figure(figsize=(11, 2.4 + 0.6 * len(rows)))
    FigureCanvasAgg(fig)
    left, right = fig.subplots(1, 2)
    fig.suptitle(f"{species} added to the collection: {subtitle}", fontsize=11)
    positions = list(range(len(rows)))
    bar = 0.38

    # Left: how many orthologs each target received.
    series = [("genes_with_orthologs", "genes with orthologs", "#9ecae1", -bar / 2),
              ("ortholog_pairs", "ortholog pairs", "#3b75af", bar / 2)]
    for key, label, color, shift in series:
        values = [r[key] for r in rows]
        left.barh([p + shift for p in positions], values, bar, label=label, color=color)
        for p, value in zip(positions, values):
            left.text(value, p + shift, f" {value}", va="center", fontsize=8)
    left.set_yticks(positions, [t + threshold_label(r) for t, r in zip(targets, rows)], fontsize=8)
    left.invert_yaxis()
    left.set_xlabel("count")
    left.margins(x=0.15)
    left.legend(fontsize=8, loc="lower left", bbox_to_anchor=(0, 1.0), ncol=2, frameon=False)

    # Right: the genes of the added species by number of orthologs.
    parts = [("genes_0_orth", "0 orthologs", "#d9d9d9"),
             ("genes_1_orth", "1 ortholog", "#74c476"),
             ("genes_many_orth", "2 or more", "#fd8d3c")]
    start = [0.0] * len(rows)
    for key, label, color in parts:
        shares = [100.0 * r[key] / r["genes"] if r["genes"] else 0.0 for r in rows]
        right.barh(positions, shares, left=start, label=label, color=color)
        for p, s, share, r in zip(positions, start, shares, rows):
            if share >= 6:
                right.text(s + share / 2, p, str(r[key]), ha="center", va="center", fontsize=8)
        start = [s + share for s, share in zip(start, shares)]
    # Every count in the labels too: a thin slice has no room for its number.
    right.set_yticks(positions, [f"{r['target']}\n0 / 1 / 2+: {r['genes_0_orth']} / {r['genes_1_orth']} / "
                                 f"{r['genes_many_orth']}\n{r['paralog_pairs']} paralog pairs"
                                 for r in rows], fontsize=8)
    right.invert_yaxis()
    right.set_xlim(0, 100)
    right.set_xlabel("% of genes (counts in the bars)")
    right.legend(fontsize=8, loc="lower left", bbox_to_anchor=(0, 1.0), ncol=3, frameon=False)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def geneinfo_note(path):
    """The gene and protein counts of the gene info step, and its note on
    genes made one per protein when there was no annotation."""
    if not path or not os.path.exists(path):
        return ""
    with open(path) as f:
        lines = [line.strip() for line in f if line.strip()]
    note = [line for line in lines if line.startswith("gene info from")][:1]
    note += [line for line in lines if line.startswith("no annotation")][:1]
    return "; ".join(note)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--species", required=True)
    parser.add_argument("--kind", required=True)
    parser.add_argument("--geneinfo-log")
    parser.add_argument("--run", nargs="+", action="append", metavar="ARG", required=True,
                        help="TARGET RESULTS [BENCHMARK [THRESHOLDS [PLAN]]]")
    parser.add_argument("--search-mode")
    parser.add_argument("--tsv", required=True)
    parser.add_argument("--png", required=True)
    args = parser.parse_args(argv)
    rows = []
    for run in args.run:
        if len(run) not in (2, 3, 4, 5):
            parser.error("--run takes TARGET RESULTS [BENCHMARK [THRESHOLDS [PLAN]]]")
        target, results = run[0], run[1]
        try:
            row = read_results(results)
            row.update(read_thresholds(run[3] if len(run) >= 4 else None))
            row.update(read_plan(run[4] if len(run) == 5 else None, args.search_mode, target))
        except (ResultsError, OSError) as error:
            print(f"error: {results}: {error}", file=sys.stderr)
            return 1
        row["target"] = target
        row["wall_s"] = wall_seconds(run[2] if len(run) >= 3 else None)
        rows.append(row)
    write_tsv(args.tsv, rows)
    note = geneinfo_note(args.geneinfo_log) or f"gene info from {args.kind}"
    plot(args.png, args.species, note, rows)
    for row in rows:
        print(f"{args.species} -> {row['target']}: {row['ortholog_pairs']} ortholog pairs, "
              f"{row['genes_with_orthologs']} of {row['genes']} genes with orthologs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
