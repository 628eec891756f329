#!/usr/bin/env python3
"""Compares two collections file by file, as runs in another order leave them.

  compare_collections.py EXPECTED ACTUAL

Every file must be in both and byte-identical, except: ortholog tables
(the ORTH_GLOB folders) may hold their appended blocks in another order;
config.ini and species lists may hold their lines in another order (species
entered by runs at once); a report's wall_s column and picture, and the logs,
differ from run to run; the collection's empty lock file is passed over. The
records of the additions may name other additions as the makers of a
target's matrix against itself (runs at once each make it, one run of
several additions lets its first addition against the target make it),
as long as the matrices some record names are the same.
Prints each difference and exits with 1 when there is one.
"""

import json
import os
import sys

LOCK = ".workflow.lock"


def files(folder):
    out = set()
    for root, _, names in os.walk(folder):
        for name in names:
            rel = os.path.relpath(os.path.join(root, name), folder)
            parts = rel.split(os.sep)
            if name == LOCK or "logs" in parts[:-1] or name.endswith(".png"):
                continue
            out.add(rel)
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


def blocks(data):
    """The old rows of a table and the set of its appended blocks."""
    lines = data.decode("utf-8", "surrogateescape").split("\n")
    head, found, current = [], [], None
    for line in lines:
        if " " in line.split("\t", 1)[0]:
            current = [line]
            found.append(current)
        elif current is None:
            head.append(line)
        else:
            current.append(line)
    return head, sorted("\n".join(b).rstrip("\n") for b in found)


def without_wall_time(data):
    rows = [line.split("\t") for line in data.decode().split("\n")]
    if "wall_s" not in rows[0]:
        return data
    column = rows[0].index("wall_s")
    return "\n".join("\t".join(r[:column] + r[column + 1:]) for r in rows).encode()


def without_made(data):
    record = json.loads(data)
    record.pop("made", None)
    return record


def made(folder):
    """The matrices the records of the additions name as made by them."""
    names = set()
    additions = os.path.join(folder, "additions")
    for name in sorted(os.listdir(additions)) if os.path.isdir(additions) else []:
        if name.endswith(".json"):
            with open(os.path.join(additions, name), encoding="utf-8") as f:
                names.update(json.load(f).get("made", []))
    return names


def same(rel, a, b):
    name = os.path.basename(rel)
    if a == b:
        return True
    if rel.startswith("additions" + os.sep) and name.endswith(".json"):
        return without_made(a) == without_made(b)
    if rel.startswith("orth" + os.sep) or name.endswith(".orth"):
        return blocks(a) == blocks(b)
    if name in ("config.ini", "species.txt", "species_all.txt"):
        return sorted(a.split(b"\n")) == sorted(b.split(b"\n"))
    if name == "summary.tsv":
        return without_wall_time(a) == without_wall_time(b)
    return False


def main(argv):
    expected, actual = argv
    a, b = files(expected), files(actual)
    problems = [f"only in {expected}: {rel}" for rel in sorted(a - b)]
    problems += [f"only in {actual}: {rel}" for rel in sorted(b - a)]
    for rel in sorted(a & b):
        if not same(rel, read(os.path.join(expected, rel)), read(os.path.join(actual, rel))):
            problems.append(f"differs: {rel}")
    if made(expected) != made(actual):
        problems.append(f"the records name other matrices as made: {sorted(made(expected))}, {sorted(made(actual))}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
