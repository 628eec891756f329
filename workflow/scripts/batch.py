#!/usr/bin/env python3
"""The searches of several query species against one database, in one
DIAMOND run per mode.

  batch.py run OUT_FOLDER --query NAME FASTA MODE ... -- DIAMOND_COMMAND...

DIAMOND_COMMAND is the search without --query, --out and the mode (e.g.
`watch.py 300 3 diamond blastp --db S.dmnd --evalue 1e-5 ...`). MODE is a
DIAMOND mode (fast, very-sensitive, ...) or a search plan file (plan.py),
whose mode for NAME is taken. The queries of one mode are searched together,
the FASTA files one after the other, and OUT_FOLDER receives NAME.m8 for
every query species: its lines, in their order, what a search of its FASTA
alone writes (empty when it has none). One file per species, so that each
is read once: a file of all of them read whole for each species would cost
the square of the species searched.

Why several queries at once give each pair what its own run gives: an
E-value depends on the database and on the query alone, and the cap on
hits (--max-target-seqs) is per query, so no query's hits depend on the
others (checked: docs/workflow.md, "Search settings"). Several databases in
one run would not: their E-values would follow the size of all of them,
and one cap would be shared.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import plan


def fasta_names(path):
    """The identifiers DIAMOND writes for the proteins of a FASTA file: the
    header up to the first blank."""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return [line[1:].split(None, 1)[0] for line in f if line.startswith(">") and line[1:].strip()]


def mode_of(value, name):
    """A mode, or the mode a plan file gives the query species."""
    if not os.path.isfile(value):
        return value
    found = plan.read_plan(value)
    if name not in found:
        raise ValueError(f"{value}: no plan for {name}")
    return found[name]["mode"]


def groups(queries):
    """{mode: [(name, fasta), ...]} in the order of the queries."""
    out = {}
    for name, fasta, mode in queries:
        out.setdefault(mode_of(mode, name), []).append((name, fasta))
    return out


def split_lines(lines, owner):
    """{name: [lines]} of search output lines by their query's species."""
    out = {}
    for line in lines:
        query = line.split("\t", 1)[0]
        if query not in owner:
            raise ValueError(f"the search wrote a query it was not given: {query}")
        out.setdefault(owner[query], []).append(line)
    return out


def run(out_path, queries, command):
    owner = {}
    for name, fasta, _ in queries:
        for protein in fasta_names(fasta):
            if owner.setdefault(protein, name) != name:
                raise ValueError(f"{protein} is a protein of both {owner[protein]} and {name}")
    found = {}
    folder = os.path.dirname(os.path.abspath(out_path))
    for mode, members in groups(queries).items():
        with tempfile.TemporaryDirectory(dir=folder) as tmp:
            query, out = os.path.join(tmp, "query.faa"), os.path.join(tmp, "out.m8")
            with open(query, "wb") as q:
                for _, fasta in members:
                    with open(fasta, "rb") as f:
                        data = f.read()
                    q.write(data if data.endswith(b"\n") or not data else data + b"\n")
            names = " ".join(name for name, _ in members)
            print(f"search mode {mode}: {names}", file=sys.stderr, flush=True)
            code = subprocess.call(command + ["--query", query, "--out", out, f"--{mode}"])
            if code != 0:
                raise RuntimeError(f"the search of {names} ended with exit code {code}")
            with open(out, encoding="utf-8", errors="surrogateescape") as f:
                found.update(split_lines(f, owner))
    # Whole or not at all: a folder left by a stopped run is not taken.
    parts = out_path.rstrip("/") + ".tmp"
    shutil.rmtree(parts, ignore_errors=True)
    os.makedirs(parts)
    for name, _, _ in queries:
        with open(os.path.join(parts, f"{name}.m8"), "w", encoding="utf-8", errors="surrogateescape") as f:
            f.writelines(found.get(name, []))
    shutil.rmtree(out_path, ignore_errors=True)
    os.replace(parts, out_path)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    usage = "usage: batch.py run OUT_FOLDER --query NAME FASTA MODE ... -- DIAMOND_COMMAND..."
    try:
        if argv[:1] == ["run"] and "--" in argv:
            cut = argv.index("--")
            parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
            parser.add_argument("out")
            parser.add_argument("--query", nargs=3, action="append", required=True,
                                metavar=("NAME", "FASTA", "MODE"))
            args = parser.parse_args(argv[1:cut])
            run(args.out, [tuple(q) for q in args.query], argv[cut + 1:])
        else:
            print(usage, file=sys.stderr)
            return 2
    except (OSError, ValueError, RuntimeError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
