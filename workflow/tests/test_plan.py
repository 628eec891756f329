"""The search mode of a pair from the probe's hits."""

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
        # measure, configured mode, configured in the file -> mode chosen
        cases = [
            (0.99, "very-sensitive", False, "fast"),          # strains
            (0.77, "very-sensitive", False, "fast"),          # one family
            (plan.CLOSE, "very-sensitive", False, "fast"),    # at the limit
            (0.56, "very-sensitive", False, "very-sensitive"),  # one order
            (0.0, "very-sensitive", False, "very-sensitive"),  # far apart
            (0.0, "sensitive", False, "sensitive"),            # the default mode, whatever it is
            (None, "very-sensitive", False, "very-sensitive"),  # nothing measured
            (0.99, "very-sensitive", True, "very-sensitive"),  # a configured mode wins
            (0.0, "fast", True, "fast"),
            (0.0, "fast", False, "fast"),
        ]
        for value, mode, configured, expected in cases:
            with self.subTest(value=value, mode=mode, configured=configured):
                chosen, reason = plan.choose(value, 300, mode, configured)
                self.assertEqual(chosen, expected)
                self.assertTrue(reason)
        self.assertEqual(plan.choose(0.99, 300, "very-sensitive", True)[1], "configured")
        self.assertEqual(plan.choose(0.81, 300, "very-sensitive")[1], f"probe 0.81 >= {plan.CLOSE}: close pair")
        self.assertEqual(plan.choose(0.3, 300, "very-sensitive")[1], f"probe 0.30 < {plan.CLOSE}")


class Measure(unittest.TestCase):
    def test_cases(self):
        own = "a\ta\t100\t0\nb\tb\t200\t0\nc\tc\t50\t0\na\tb\t40\t1e-9"
        cases = [
            ("median of best score over self score",
             "a\tx\t90\t0\nb\ty\t100\t0\nc\tz\t40\t0", (0.8, 3)),
            ("the best of a protein's hits counts, not the first",
             "a\tx\t10\t0\na\ty\t95\t0\nb\ty\t190\t0\nc\tz\t40\t0", (0.95, 3)),
            ("a protein without a hit counts 0: distant pairs cannot look close",
             "a\tx\t99\t0", (0.0, 3)),
            ("no hit at all", "", (0.0, 3)),
            ("a hit of a protein without a self score does not count",
             "a\tx\t90\t0\nb\ty\t180\t0\nc\tz\t45\t0\nq\tz\t1\t0", (0.9, 3)),
        ]
        for name, probe, expected in cases:
            with self.subTest(name):
                value, sampled = plan.measure(hits(probe), hits(own))
                self.assertAlmostEqual(value, expected[0])
                self.assertEqual(sampled, expected[1])
        self.assertEqual(plan.measure(hits("a\tx\t90\t0"), hits("a\tb\t90\t0")), (None, 0))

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
            probe, own, out = (os.path.join(tmp, name) for name in ("probe.m8", "own.m8", "plan.tsv"))
            with open(probe, "w") as f:
                f.write("a\tx\t95.2\t1e-30\nb\ty\t80\t1e-20\n")
            with open(own, "w") as f:
                f.write("a\ta\t100\t0\nb\tb\t100\t0\n")
            cases = [([], "fast", "0.876"), (["--configured"], "very-sensitive", "NA")]
            for extra, mode, measure in cases:
                with self.subTest(extra=extra):
                    err = io.StringIO()
                    with redirect_stderr(err):
                        self.assertEqual(plan.main(["decide", probe, own, "--mode", "very-sensitive", "--out", out]
                                                   + extra), 0)
                    self.assertIn(f"search mode {mode}", err.getvalue())
                    row = plan.read_plan(out)
                    self.assertEqual((row["mode"], row["measure"]), (mode, measure))
                    printed = io.StringIO()
                    with redirect_stdout(printed):
                        self.assertEqual(plan.main(["mode", out]), 0)
                    self.assertEqual(printed.getvalue(), mode + "\n")

    def test_not_a_plan(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "plan.tsv")
            with open(path, "w") as f:
                f.write("divergence\n0.3\n")
            err = io.StringIO()
            with redirect_stderr(err), redirect_stdout(io.StringIO()):
                self.assertEqual(plan.main(["mode", path]), 1)
            self.assertIn("not a search plan", err.getvalue())


if __name__ == "__main__":
    unittest.main()
