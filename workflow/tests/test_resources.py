import gzip
import os
import tempfile
import unittest

import resources
from resources import MEMORY, RUNTIME, Fit, block_mb, line, plain_size, request, search_sizes


class RequestTest(unittest.TestCase):
    def test_request_table(self):
        fit = Fit(20, {"a": 2.0, "b": 0.5}, floor=1000)
        # (sizes, attempt, configured, cap) -> request; SAFETY is 1.5
        cases = [
            ({"a": 0, "b": 0}, 1, None, None, 1000),          # the floor
            ({"a": 1000, "b": 0}, 1, None, None, 3030),       # (20 + 2000) * 1.5
            ({"a": 1000, "b": 100}, 1, None, None, 3105),     # (20 + 2000 + 50) * 1.5
            ({"a": 1000}, 1, None, None, 3030),               # a size not given counts 0
            ({"a": 1000}, 2, None, None, 6060),               # attempt 2 doubles
            ({"a": 1000}, 3, None, None, 9090),
            ({"a": 0}, 2, None, None, 2000),                  # the floor doubles too
            ({"a": 1000}, 3, None, 8000, 8000),               # capped by the largest node
            ({"a": 1000}, 1, 500, None, 500),                 # the configured value wins
            ({"a": 1000}, 2, 500, None, 1000),                # and grows with the attempt
            ({"a": 1000}, 3, 5000, 8000, 8000),               # up to the cap
            ({"a": 0.001}, 1, None, None, 1000),
        ]
        for sizes, attempt, configured, cap, expected in cases:
            with self.subTest(sizes=sizes, attempt=attempt, configured=configured, cap=cap):
                self.assertEqual(request(fit, sizes, attempt, configured, cap), expected)

    def test_steps_in_sequence(self):
        # A search asking for 2000 MB and 60 minutes, then orthograft for 1000 MB and 60.
        self.assertEqual(resources.in_sequence("mem_mb", (2000, 1000)), 2000)
        self.assertEqual(resources.in_sequence("mem_mb", (2000, 2537)), 2537)
        self.assertEqual(resources.in_sequence("runtime", (60, 60)), 120)

    def test_rounds_up(self):
        self.assertEqual(request(Fit(0, {"a": 1.0}, floor=1), {"a": 1000.1}, 1), 1501)

    def test_block_size(self):
        for options, expected in [("", 2000.0), (None, 2000.0), ("--block-size 1", 1000.0),
                                  ("--block-size=0.5 --index-chunks 1", 500.0), ("-b 4", 4000.0),
                                  ("-b4", 4000.0), ("--ignore-warnings", 2000.0)]:
            with self.subTest(options=options):
                self.assertEqual(block_mb(options), expected)

    def test_search_counts_one_block_of_each(self):
        sizes = search_sizes(5000.0, 300.0, 4, 2000.0)
        self.assertEqual((sizes["query_block"], sizes["db_block"]), (2000.0, 300.0))
        self.assertEqual(sizes["query_x_db_per_thread"], 5000.0 * 300.0 / 4)
        # A smaller block asks for less memory, the same time.
        small = search_sizes(5000.0, 300.0, 4, 500.0)
        self.assertLess(request(MEMORY["search"], small, 1), request(MEMORY["search"], sizes, 1))
        self.assertEqual(request(RUNTIME["search"], small, 1), request(RUNTIME["search"], sizes, 1))


class MeasuredTest(unittest.TestCase):
    # Peak memory (MB) of jobs measured with /usr/bin/time -v, as
    # docs/workflow.md lists them: each rule's line must lie above its
    # points, the margin aside.
    POINTS = [
        ("makedb", {"fasta": 0.51}, 10), ("makedb", {"fasta": 1.44}, 12), ("makedb", {"fasta": 5.28}, 22),
        ("makedb", {"fasta": 11.9}, 31), ("makedb", {"fasta": 23.9}, 52), ("makedb", {"fasta": 48.1}, 93),
        ("search", (0.51, 0.53), 22), ("search", (1.44, 1.50), 42), ("search", (5.28, 5.48), 143),
        ("search", (0.51, 49.9), 496), ("search", (48.1, 0.53), 508), ("search", (11.9, 12.4), 384),
        # The choice of the candidates alone, the pair's two matrices.
        ("orthograft", {"pair": 14}, 22), ("orthograft", {"pair": 89}, 38), ("orthograft", {"pair": 178}, 57),
        ("orthograft", {"info": 0.9, "tables": 1.1, "matrices": 24.9}, 14),
        ("orthograft", {"info": 31.1, "tables": 32.2, "matrices": 156.6}, 171),
        ("orthograft", {"info": 62.2, "tables": 64.4, "matrices": 312.2}, 301),
        ("orthograft", {"info": 124.5, "tables": 128.9, "matrices": 619.8}, 602),
        ("orthograft", {"info": 511.2, "tables": 4.5, "matrices": 9.2}, 822),
        ("orthograft", {"info": 1026.6, "tables": 4.5, "matrices": 9.2}, 1619),
    ]

    def test_lines_cover_the_points(self):
        for rule, sizes, peak in self.POINTS:
            if rule == "search":
                sizes = search_sizes(*sizes, 2, 2000.0)
            with self.subTest(rule=rule, sizes=sizes):
                self.assertGreaterEqual(line(MEMORY[rule], sizes), peak)
                # Not so far above that a large job asks for several times its need.
                self.assertLess(line(MEMORY[rule], sizes), 3 * peak + 20)

    def test_a_collection_of_400_species(self):
        # orthograft with 1 GB of gene info files: 1.6 GB measured; the
        # retries double and triple it, up to the largest node.
        sizes = {"info": 1026.6, "tables": 4.5, "matrices": 9.2}
        self.assertEqual([request(MEMORY["orthograft"], sizes, attempt, cap=6000) for attempt in (1, 2, 3)],
                         [2537, 5074, 6000])


class PlainSizeTest(unittest.TestCase):
    def test_sizes(self):
        data = b">p1\n" + b"MKV" * 20000 + b"\n"
        with tempfile.TemporaryDirectory() as tmp:
            plain, packed, bgzf = (os.path.join(tmp, n) for n in ("a.faa", "a.faa.gz", "b.faa.gz"))
            with open(plain, "wb") as f:
                f.write(data)
            with gzip.open(packed, "wb") as f:
                f.write(data)
            # Several members, the last one empty, as bgzip writes them.
            with open(bgzf, "wb") as f:
                f.write(gzip.compress(data) + gzip.compress(data) + gzip.compress(b""))
            self.assertEqual(plain_size(plain), len(data))
            self.assertEqual(plain_size(packed), len(data))
            self.assertEqual(plain_size(bgzf), 3 * os.path.getsize(bgzf))
            self.assertEqual(plain_size(os.path.join(tmp, "missing")), 0)


if __name__ == "__main__":
    unittest.main()
