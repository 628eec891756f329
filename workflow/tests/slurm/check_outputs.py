#!/usr/bin/env python3
"""Checks what a workflow run left in the collection, for every species added.

  check_outputs.py CONFIG

CONFIG is the workflow configuration the run used. Per added species: its
gene info and paralog table, its entry in config.ini and the species list,
its reports (summary.tsv, summary.png), and per target the block of its
orthologs in the target's ortholog table (or the separate file when the
configuration says append: false). Prints one line per problem; exit code 1
when there is any.
"""

import os
import sys

import yaml

from collection import find_block
from formats import Config, read_species_list


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_outputs.py CONFIG")
    with open(sys.argv[1]) as f:
        config = yaml.safe_load(f)
    coll = config["collection"]
    ini = Config(os.path.join(coll, config.get("config_ini", "config.ini")))
    listed = dict(read_species_list(os.path.join(coll, config.get("species_list", "species.txt"))))
    reports = config.get("reports") or os.path.join(coll, "reports")
    problems = []

    def need_file(path):
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            problems.append(f"missing or empty: {path}")

    for entry in config["add"]:
        name = entry["name"]
        targets = entry["targets"] if isinstance(entry["targets"], list) else [entry["targets"]]
        if name not in ini.active_species():
            problems.append(f"{name} not in [species] of {ini.file}")
        if name not in listed:
            problems.append(f"{name} not in the species list")
        need_file(os.path.join(coll, ini.path("I", name)))
        need_file(os.path.join(coll, ini.path("P", name)))
        need_file(os.path.join(reports, name, "summary.tsv"))
        need_file(os.path.join(reports, name, "summary.png"))
        for target in targets:
            if config.get("append", True):
                table = os.path.join(coll, ini.path("O", target))
                if not find_block(table, target, name, ini.gene_column):
                    problems.append(f"no block of {name} in {table}")
            else:
                need_file(os.path.join(coll, ini.ortholog_folder() + f"added/{name}_{target}.orth"))
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
