"""The search mode of each pair from the probe's hits."""

import io
import os
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

import plan


def hits(text):
    return list(plan.hits(text.strip().split("\n"))) if text.strip() else []


class Choose(unittest.TestCase):
    def test_table(self):
        # median, share of the sample with a hit, configured mode, configured in the file -> mode chosen
        cases = [
            (0.99, 0.95, "very-sensitive", False, "fast"),             # strains
            (0.95, 0.94, "very-sensitive", False, "fast"),             # strains of another species
            (plan.CLOSE, plan.HITS, "very-sensitive", False, "fast"),  # at both limits
            (0.89, 0.97, "very-sensitive", False, "mid-sensitive"),    # just below the fast tier
            (0.86, 0.70, "very-sensitive", False, "mid-sensitive"),    # one family
            (0.87, 0.97, "very-sensitive", False, "mid-sensitive"),    # 0.15 substitutions per site
            (plan.NEAR, plan.HITS, "very-sensitive", False, "mid-sensitive"),
            (0.79, 0.90, "very-sensitive", False, "very-sensitive"),   # just below the middle tier
            (0.72, 0.94, "very-sensitive", False, "very-sensitive"),   # 0.4 substitutions per site
            (0.59, 0.80, "very-sensitive", False, "very-sensitive"),   # one order
            (0.57, 0.72, "very-sensitive", False, "very-sensitive"),   # 0.8 substitutions per site
            (0.95, 0.30, "very-sensitive", False, "very-sensitive"),   # a few conserved proteins only
            (0.86, 0.49, "very-sensitive", False, "very-sensitive"),
            (0.38, 0.20, "very-sensitive", False, "very-sensitive"),   # other phyla
            (0.38, 0.20, "sensitive", False, "sensitive"),             # the default mode, whatever it is
            (0.86, 0.70, "ultra-sensitive", False, "mid-sensitive"),
            (0.95, 0.90, "mid-sensitive", False, "fast"),
            (0.86, 0.70, "mid-sensitive", False, "mid-sensitive"),     # a tier never raises the mode
            (0.86, 0.70, "fast", False, "fast"),
            (None, 0.0, "very-sensitive", False, "very-sensitive"),    # no hit
            (0.99, 0.95, "very-sensitive", True, "very-sensitive"),    # a configured mode wins
            (0.86, 0.70, "very-sensitive", True, "very-sensitive"),
            (0.38, 0.20, "fast", True, "fast"),
            (0.38, 0.20, "fast", False, "fast"),
        ]
        for value, share, mode, configured, expected in cases:
            with self.subTest(value=value, share=share, mode=mode, configured=configured):
                chosen, reason = plan.choose(value, share, mode, configured)
                self.assertEqual(chosen, expected)
                self.assertTrue(reason)
        self.assertEqual(plan.choose(0.99, 0.9, "very-sensitive", True)[1], "configured")
        self.assertEqual(plan.choose(0.96, 0.9, "very-sensitive")[1], "probe 0.96 over 90% of the sample: close pair")
        self.assertEqual(plan.choose(0.86, 0.7, "very-sensitive")[1], "probe 0.86 over 70% of the sample: near pair")
        self.assertEqual(plan.choose(0.38, 0.2, "very-sensitive")[1], "probe 0.38 over 20% of the sample")

    def test_tiers_from_close_to_far(self):
        limits = [limit for limit, _, _ in plan.TIERS]
        self.assertEqual(limits, sorted(limits, reverse=True))
        modes = [plan.MODES.index(mode) for _, mode, _ in plan.TIERS]
        self.assertEqual(modes, sorted(modes))


class Measure(unittest.TestCase):
    def test_per_target(self):
        # a, b, c sampled (self hits); x, y of target T, z of target U
        probe = hits("a\ta\t100\t0\nb\tb\t200\t0\nc\tc\t50\t0\n"
                     "a\tx\t10\t0\na\ty\t90\t0\n"      # the best of a's hits in T counts
                     "b\ty\t100\t0\n"                  # c has no hit in T: left out of the median, counted in the share
                     "a\tz\t30\t0\nq\tz\t99\t0\n"      # q is no sampled protein
                     "a\tb\t60\t0\n")                  # a hit inside the sample is nobody's target
        found = plan.measure(probe, {"x": "T", "y": "T", "z": "U", "w": "V"})
        self.assertEqual(set(found), {"T", "U", "V"})
        self.assertAlmostEqual(found["T"][0], 0.7)
        self.assertAlmostEqual(found["T"][1], 2 / 3)
        self.assertAlmostEqual(found["U"][0], 0.3)
        self.assertAlmostEqual(found["U"][1], 1 / 3)
        self.assertEqual(found["V"], (None, 0.0, 3))

    def test_lines_diamond_cannot_have_written_are_passed_over(self):
        self.assertEqual(hits("a\tx\t90.5\t1e-20\nbroken\na\ty\tmany\t0"), [("a", "x", 90.5)])


class Sample(unittest.TestCase):
    def test_spread_and_size(self):
        fasta = []
        for i in range(10):
            fasta += [f">p{i} protein {i}", "MKV", "LLA"]
        cases = [(3, ["p0", "p3", "p6"]), (5, ["p0", "p2", "p4", "p6", "p8"]), (10, [f"p{i}" for i in range(10)]),
                 (50, [f"p{i}" for i in range(10)])]
        for proteins, expected in cases:
            with self.subTest(proteins=proteins):
                records = plan.sample(fasta, proteins)
                self.assertEqual([r[0][1:].split()[0] for r in records], expected)
                self.assertTrue(all(r[1:] == ["MKV", "LLA"] for r in records))


class CommandLine(unittest.TestCase):
    def test_decide_then_mode(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = lambda name: os.path.join(tmp, name)
            with open(path("probe.m8"), "w") as f:
                f.write("a\ta\t100\t0\nb\tb\t100\t0\na\tx\t95.2\t1e-30\nb\tx\t90\t1e-20\nb\tz\t30\t1e-6\n"
                        "a\ty\t85\t1e-15\nb\ty\t80\t1e-16\n")
            with open(path("near.faa"), "w") as f:
                f.write(">x first\nMK\n")
            with open(path("middle.faa"), "w") as f:
                f.write(">y\nMK\n")
            with open(path("far.faa"), "w") as f:
                f.write(">z\nMK\n")
            cases = [([], {"near": "fast", "middle": "mid-sensitive", "far": "very-sensitive"}),
                     (["--configured"], {"near": "very-sensitive", "middle": "very-sensitive", "far": "very-sensitive"})]
            for extra, modes in cases:
                with self.subTest(extra=extra):
                    err = io.StringIO()
                    with redirect_stderr(err):
                        self.assertEqual(plan.main(["decide", path("probe.m8"), "--target", "near", path("near.faa"),
                                                    "--target", "middle", path("middle.faa"), "--target", "far",
                                                    path("far.faa"), "--mode", "very-sensitive",
                                                    "--out", path("plan.tsv")] + extra), 0)
                    self.assertIn(f"search mode against near: {modes['near']}", err.getvalue())
                    rows = plan.read_plan(path("plan.tsv"))
                    self.assertEqual(rows["near"]["measure"], "0.926")
                    self.assertEqual(rows["middle"]["measure"], "0.825")
                    self.assertEqual(rows["far"]["hits"], "0.500")
                    for target, mode in modes.items():
                        printed = io.StringIO()
                        with redirect_stdout(printed):
                            self.assertEqual(plan.main(["mode", path("plan.tsv"), target]), 0)
                        self.assertEqual(printed.getvalue(), mode + "\n")

    def test_errors(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "plan.tsv")
            for text, target, message in (("divergence\n0.3\n", "near", "not a search plan"),
                                          ("\t".join(plan.COLUMNS) + "\nnear\tfast\tclose\t0.9\t0.9\t300\n", "other",
                                           "no plan for other")):
                with self.subTest(message):
                    with open(path, "w") as f:
                        f.write(text)
                    err = io.StringIO()
                    with redirect_stderr(err), redirect_stdout(io.StringIO()):
                        self.assertEqual(plan.main(["mode", path, target]), 1)
                    self.assertIn(message, err.getvalue())


if __name__ == "__main__":
    unittest.main()
