#!/usr/bin/env python3
"""Writes a workflow configuration that runs the example on a copy of its collection.

  workflow_config.py EXAMPLE_CONFIG BASE COLLECTION [--batch] > CONFIG

EXAMPLE_CONFIG names its files relative to BASE (the folder snakemake is run
from in the example); the configuration written names them by absolute paths,
so snakemake can run anywhere, with COLLECTION (the copy) as the collection.
The programs are taken from PATH, so the lines naming them are dropped.
With --batch every species is added also against the species listed
before it, as a batch is.
"""

import os
import sys

import yaml


def absolute(base, path):
    return path if os.path.isabs(path) else os.path.normpath(os.path.join(base, path))


def main():
    batch = "--batch" in sys.argv[1:]
    arguments = [a for a in sys.argv[1:] if a != "--batch"]
    if len(arguments) != 3:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    example, base, collection = arguments
    with open(example) as f:
        config = yaml.safe_load(f)
    config["collection"] = os.path.abspath(collection)
    # Reports inside the example's own folder would land in the sources.
    config.pop("reports", None)
    config.pop("programs", None)
    earlier = []
    for entry in config.get("add") or []:
        if batch:
            targets = entry["targets"]
            entry["targets"] = ([targets] if isinstance(targets, str) else list(targets)) + earlier
            earlier = earlier + [entry["name"]]
        for key in ("proteome", "annotation"):
            if entry.get(key):
                entry[key] = absolute(base, str(entry[key]))
    yaml.safe_dump(config, sys.stdout, sort_keys=False)


if __name__ == "__main__":
    main()
