#!/usr/bin/env python3
"""Tests of searches.py: python3 -m unittest discover -s examples/accuracy"""

import os
import sys
import tempfile
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "..", "workflow", "scripts")]
import searches  # noqa: E402


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


OPTIONS = "--evalue 1e-5 --max-target-seqs 500 --outfmt 6 qseqid sseqid bitscore evalue --threads 2"


class Pairs(unittest.TestCase):
    """Each DIAMOND call's seconds go to the pairs it served: a probe and a
    batched run shared out by the targets' sizes, a pair's own search to it."""

    def test_seconds_per_pair(self):
        with tempfile.TemporaryDirectory() as tmp:
            run = os.path.join(tmp, "real", "after")
            w = os.path.join(run, "work")
            write(os.path.join(w, "sieved", "ecoli_mg1655.faa"), ">a\n" + "M" * 300 + "\n")
            write(os.path.join(w, "sieved", "saureus_n315.faa"), ">b\n" + "M" * 100 + "\n")
            write(os.path.join(w, "logs", "ecoli_536", "search_targets_ecoli_536.log"),
                  "search mode fast: ecoli_mg1655\nsearch mode very-sensitive: saureus_n315\n")
            write(os.path.join(run, "diamond.times"), "\n".join([
                f"0.5\t0.1\t1\tmakedb --in {w}/sieved/ecoli_536.faa --db {w}/db/ecoli_536",
                f"0.7\t0.1\t1\tblastp --query {w}/plan/ecoli_536/sample.faa --db {w}/plan/ecoli_536/db.faa --fast {OPTIONS}",
                f"2.0\t0.0\t1\tblastp --query {w}/sieved/ecoli_536.faa --db {w}/db/ecoli_mg1655.dmnd --fast {OPTIONS}",
                f"9.0\t1.0\t1\tblastp --query {w}/sieved/ecoli_536.faa --db {w}/db/saureus_n315.dmnd --very-sensitive {OPTIONS}",
                f"1.5\t0.5\t1\tblastp --query {w}/search/batch/tmpab/query.faa --db {w}/db/ecoli_536.dmnd --fast {OPTIONS}",
                f"4.0\t0.0\t1\tblastp --query {w}/search/batch/tmpcd/query.faa --db {w}/db/ecoli_536.dmnd --very-sensitive {OPTIONS}",
                f"3.0\t0.0\t1\tblastp --query {w}/sieved/ecoli_536.faa --db {w}/db/ecoli_536.dmnd --very-sensitive {OPTIONS}",
                f"1.0\t0.0\t1\tblastp --query {w}/sieved/saureus_n315.faa --db {w}/db/saureus_n315.dmnd --fast {OPTIONS}",
                "Command exited with non-zero status 1", ""]))
            write(os.path.join(run, "f1.tsv"), "source\ttarget\treference\tpairs\treference_pairs\tshared_pairs\n"
                  "ecoli_536\tecoli_mg1655\tproteinortho_groups\t10\t10\t9\n"
                  "ecoli_536\tsaureus_n315\tproteinortho_groups\t4\t6\t3\n"
                  "ecoli_536\tsaureus_n315\tproteinortho_graph\t4\t8\t3\n")
            items = list(searches.pair_rows("real", {"after": run}, tmp))
        totals = [item for item in items if isinstance(item, tuple) and item[0] == "total"]
        additions = [item for item in items if isinstance(item, tuple) and item[0] == "addition"]
        rows = {(r["added"], r["target"]): r for r in items if not isinstance(r, tuple)}
        # all searches 0.8 + 2 + 10 + 2 + 4 + 3 + 1, probe 0.8, S-S 3, T-T 1, makedb 0.6
        self.assertEqual([round(x, 6) if isinstance(x, float) else x for x in totals[0]],
                         ["total", "real", "after", 22.8, 0.8, 3.0, 1.0, 0.6])
        # the addition's own searches: all of them here, T-T included
        self.assertEqual([(s, round(seconds, 6)) for _, _, _, s, seconds in additions], [("ecoli_536", 22.8)])
        close, far = rows[("ecoli_536", "ecoli_mg1655")], rows[("ecoli_536", "saureus_n315")]
        self.assertAlmostEqual(close["search_s_after"], 0.8 * 0.75 + 2.0 + 2.0)
        self.assertAlmostEqual(far["search_s_after"], 0.8 * 0.25 + 10.0 + 4.0)
        self.assertEqual((close["mode_after"], far["mode_after"]), ("fast", "very-sensitive"))
        self.assertEqual((close["distance"], far["distance"]), ("same species", "other phyla"))
        self.assertAlmostEqual(close["f1_after"], 0.9)
        self.assertAlmostEqual(far["f1_after"], 0.6)


if __name__ == "__main__":
    unittest.main()
