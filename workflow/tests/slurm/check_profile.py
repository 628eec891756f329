#!/usr/bin/env python3
"""Checks that a Snakemake profile sizes every cluster rule of the workflow.

  snakemake --list ... | check_profile.py PROFILE_CONFIG LOCAL_RULE...

Reads the workflow's rule names (one a line, as `snakemake --list` prints
them) from standard input. Every rule but the local ones needs mem_mb and
runtime in the profile's set-resources, and every rule named in
set-resources or set-threads must exist: a rule renamed in the Snakefile
and not in the profile would silently run with the default resources.
"""

import sys

import yaml


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: check_profile.py PROFILE_CONFIG [LOCAL_RULE...]")
    with open(sys.argv[1]) as f:
        profile = yaml.safe_load(f)
    local = set(sys.argv[2:])
    rules = {line.split()[0] for line in sys.stdin if line.strip()}
    resources = {}
    for entry in profile.get("set-resources") or []:
        rule, _, setting = entry.partition(":")
        resources.setdefault(rule, set()).add(setting.partition("=")[0])
    threads = {entry.partition("=")[0] for entry in profile.get("set-threads") or []}
    problems = [f"set-resources or set-threads names {rule}, which is no rule of the workflow"
                for rule in sorted((set(resources) | threads) - rules)]
    for rule in sorted(rules - local):
        missing = {"mem_mb", "runtime"} - resources.get(rule, set())
        if missing:
            problems.append(f"rule {rule}: no {' and no '.join(sorted(missing))} in set-resources")
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
