#!/usr/bin/env python3
"""Summary of a species' additions, from orthograft's console logs.

  report.py --species NAME --kind KIND [--geneinfo-log LOG]
            --run TARGET LOG [BENCHMARK] ... --tsv OUT.tsv --png OUT.png

Writes one row per target to OUT.tsv (columns in COLUMNS) and a figure of
the orthologs per target and the split of the genes by number of
orthologs to OUT.png.
"""

import argparse
import os
import re
import sys

COLUMNS = [
    ("target", "target species"),
    ("genes", "genes of the added species"),
    ("genes_with_orthologs", "genes with at least one accepted ortholog"),
    ("ortholog_pairs", "accepted ortholog pairs (rows written)"),
    ("genes_0_orth", "genes without ortholog"),
    ("genes_1_orth", "genes with one ortholog"),
    ("genes_many_orth", "genes with two or more orthologs"),
    ("paralog_pairs", "paralogous gene pairs of the added species"),
    ("run_time_s", "orthograft's own run time (processor seconds)"),
    ("wall_s", "wall-clock seconds of the job"),
    ("orthologs_written_to", "where the pairs went, inside the collection"),
]


class LogError(Exception):
    pass


def plain_text(raw):
    """The console text as a terminal shows it: counts rewritten with
    backspaces or a carriage return keep their last value only."""
    lines = []
    for line in raw.split("\n"):
        while True:
            cleaned = re.sub(r"[^\x08\n]\x08", "", line, count=1)
            if cleaned == line:
                break
            line = cleaned
        line = line.replace("\x08", "")
        lines.append(line[line.rfind("\r") + 1:])
    return "\n".join(lines)


_PATTERNS = {
    "add": r"^Add: (\S+)\(\d+\) -> (\S+)\(\d+\) eval=(\S+) orth=(\S+) para=(\S+)",
    "pass": r"^Genes of (\S+):(\d+)\s+Good:(\d+)\s+Have_para:(\d+) \[(\d+)\]\s+Have_ortho:(\d+) \[(\d+)\]",
    "written": r"^Writing orthologs to (.+?) \.\.\.\s+(\d+) \[(\d+)\]",
    "totals": r"^(\S+) genes total:(\d+)\s+0-orth:(\d+)\s+1-orth:(\d+)\s+2-orth:(\d+)\s+many-orth:(\d+)",
    "paralogs": r"^Paralogous pairs total:(\d+)",
    "done": r"^(\d+)([sm]): Completed OK\.",
}


def parse_console(raw):
    """The statistics of one orthograft run from its console log."""
    text = plain_text(raw)
    found = {}
    for key, pattern in _PATTERNS.items():
        m = re.search(pattern, text, re.MULTILINE)
        if m:
            found[key] = m.groups()
    if "done" not in found:
        raise LogError("the run did not end with ': Completed OK.'")
    missing = [k for k in ("add", "pass", "written", "totals", "paralogs") if k not in found]
    if missing:
        raise LogError(f"statistics lines missing: {', '.join(missing)}")
    source, target = found["add"][0], found["add"][1]
    totals = [int(x) for x in found["totals"][1:]]
    seconds = int(found["done"][0]) * (60 if found["done"][1] == "m" else 1)
    return {
        "source": source,
        "target": target,
        "evalue": found["add"][2],
        "orth": found["add"][3],
        "para": found["add"][4],
        "genes": totals[0],
        "genes_with_orthologs": int(found["pass"][5]),
        "ortholog_pairs": int(found["written"][2]),
        "genes_0_orth": totals[1],
        "genes_1_orth": totals[2],
        "genes_many_orth": totals[3] + totals[4],
        "paralog_pairs": int(found["paralogs"][0]),
        "run_time_s": seconds,
        "orthologs_written_to": found["written"][0],
    }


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
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    targets = [r["target"] for r in rows]
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 2.4 + 0.6 * len(rows)))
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
    left.set_yticks(positions, targets)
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
    plt.close(fig)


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
                        help="TARGET LOG [BENCHMARK]")
    parser.add_argument("--tsv", required=True)
    parser.add_argument("--png", required=True)
    args = parser.parse_args(argv)
    rows = []
    for run in args.run:
        if len(run) not in (2, 3):
            parser.error("--run takes TARGET LOG [BENCHMARK]")
        target, log = run[0], run[1]
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                row = parse_console(f.read())
        except (LogError, OSError) as error:
            print(f"error: {log}: {error}", file=sys.stderr)
            return 1
        if row["source"] != args.species or row["target"] != target:
            print(f"error: {log} is the run {row['source']} -> {row['target']}, "
                  f"not {args.species} -> {target}", file=sys.stderr)
            return 1
        row["wall_s"] = wall_seconds(run[2] if len(run) == 3 else None)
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
