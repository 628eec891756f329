"""The memory (MB) and run time (minutes) a job asks the cluster for, from
the sizes of its inputs.

Each size-dependent rule has a straight line fitted to measured jobs
(docs/workflow.md, "Rules for cluster profiles", has the points): a base
plus a slope per MB of each input, times SAFETY for what the measured jobs
did not show (other proteomes, a loaded node), never below the rule's floor.
A job run again after it failed (Snakemake's attempt 2, 3, ...) asks for
that many times as much: on a cluster a job killed for memory or time is
run again with more. A value set in the configuration replaces the
computed one and grows with the attempt alike. The memory never exceeds
the largest node's, which no retry could get.

The sizes are of the uncompressed data: a gzip file counts by the length
its trailer gives.
"""

import math
import os
import re
from typing import Dict, NamedTuple, Optional


class Fit(NamedTuple):
    base: float  # MB or minutes
    slopes: Dict[str, float]  # per MB of each named input size
    floor: int


SAFETY = 1.5

# Peak memory in MB. DIAMOND keeps a block of the query and one of the
# database in memory at a time (block_mb), so only that much of each counts;
# a search of two large proteomes took more than their sum (the product).
MEMORY = {
    "makedb": Fit(15, {"fasta": 1.7}, floor=1000),
    "search": Fit(20, {"query_block": 10, "db_block": 10, "query_x_db_block": 0.9}, floor=2000),
    # orthograft beside the process that chose its candidates from the
    # pair's two matrices and runs it (scripts/graft.py).
    "orthograft": Fit(40, {"info": 1.6, "tables": 0.6, "matrices": 0.6, "pair": 0.25}, floor=1000),
}

# Run time in minutes. A search's time goes with the number of query and
# database letters compared, spread over its threads.
RUNTIME = {
    "makedb": Fit(1, {"fasta": 0.002}, floor=30),
    "search": Fit(1, {"query_x_db_per_thread": 0.06}, floor=60),
    "orthograft": Fit(1, {"total": 0.001, "pair": 0.01}, floor=60),
}


def line(fit, sizes):
    """The fitted value, before the margin and the floor."""
    return fit.base + sum(slope * sizes.get(name, 0.0) for name, slope in fit.slopes.items())


def computed(fit, sizes):
    return max(fit.floor, math.ceil(line(fit, sizes) * SAFETY))


def request(fit, sizes, attempt, configured=None, cap=None):
    """What a job asks for at its attempt (1 for the first run)."""
    value = int(configured) if configured is not None else computed(fit, sizes)
    value *= max(1, int(attempt))
    return min(value, int(cap)) if cap else value


def in_sequence(key, requests):
    """The request of a job whose steps run one after the other (an
    orthograft job searches its pair first): the largest step's memory, the
    sum of their run times."""
    return max(requests) if key == "mem_mb" else sum(requests)


def plain_size(path):
    """Bytes of the file's data, uncompressed; 0 for a missing file. A gzip
    file's trailer has the length of its last member only (modulo 4 GiB):
    where that is less than the compressed file, as in a bgzip file, which
    ends with an empty member, three times the compressed size stands for it."""
    try:
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            if f.read(2) != b"\x1f\x8b" or size < 18:
                return size
            f.seek(-4, os.SEEK_END)
            trailer = int.from_bytes(f.read(4), "little")
    except OSError:
        return 0
    return trailer if trailer >= size else 3 * size


def block_mb(options):
    """The MB of letters of one DIAMOND block: --block-size (-b) of the
    search options, in billions of letters, 2.0 by default."""
    found = re.findall(r"(?:--block-size|-b)[ =]?([0-9.]+)", options or "")
    try:
        return float(found[-1]) * 1000 if found else 2000.0
    except ValueError:
        return 2000.0


def search_sizes(query_mb, db_mb, threads, block):
    return {
        "query_block": min(query_mb, block),
        "db_block": min(db_mb, block),
        "query_x_db_block": min(query_mb, block) * min(db_mb, block),
        "query_x_db_per_thread": query_mb * db_mb / max(1, threads),
    }
