#!/usr/bin/env python3
"""Tests of distances.py: python3 -m unittest discover -s examples/accuracy"""

import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "..", "workflow", "scripts")]
import distances  # noqa: E402


def scores(f1):
    return {"precision": f1, "recall": f1, "f1": f1, "pairs": 1}


class Measures(unittest.TestCase):
    def test_f1_and_distance(self):
        self.assertAlmostEqual(distances.f1(0.9, 0.6), 0.72)
        self.assertEqual(distances.f1(None, 0.5), 0.0)
        self.assertEqual(distances.f1(0.0, 0.0), 0.0)
        cases = [("ecoli_536", "ecoli_mg1655", "same species"), ("ecoli_536", "kpneumoniae_hs11286", "same family"),
                 ("baphidicola_ll01", "ecoli_mg1655", "same order"),
                 ("rdenitrificans_och114", "kpneumoniae_hs11286", "same phylum"),
                 ("mmaripaludis_s2", "mthermautotrophicus_dh", "same phylum"),
                 ("hpylori_g94", "saureus_n315", "other phyla"),
                 ("scerevisiae_s288c", "ecoli_mg1655", "other domains"),
                 ("scerevisiae_s288c", "mthermautotrophicus_dh", "other domains")]
        for source, target, expected in cases:
            with self.subTest(source=source, target=target):
                self.assertEqual(distances.distance(source, target), expected)

    def test_best_fixed_prefers_the_higher_of_equal_thresholds(self):
        self.assertEqual(distances.best_fixed({0.3: scores(0.8), 0.5: scores(0.8), 0.7: scores(0.6)})[0], 0.5)


class Modes(unittest.TestCase):
    def test_one_column_per_distance_present_in_order(self):
        def row(mode, seconds, source, target, precision):
            return {"mode": mode, "search_s": seconds, "source": source, "target": target,
                    "precision": precision, "recall": precision, "pairs": "1"}
        rows = [row("very-sensitive", "2.5", "scerevisiae_s288c", "ecoli_mg1655", "0.4"),
                row("fast", "1", "ecoli_536", "ecoli_mg1655", "0.9"),
                row("fast", "1.6", "scerevisiae_s288c", "ecoli_mg1655", "0.2"),
                row("very-sensitive", "3", "ecoli_536", "ecoli_mg1655", "0.9")]
        self.assertEqual(distances.modes_markdown(rows).splitlines(), [
            "| mode | search time (s), all pairs | mean F1 same species | mean F1 other domains | mean F1 all |",
            "|---|---:|---:|---:|---:|",
            "| fast | 3 | 0.900 | 0.200 | 0.550 |",
            "| very-sensitive | 6 | 0.900 | 0.400 | 0.650 |"])


class FitRule(unittest.TestCase):
    def test_fits_the_best_thresholds_of_the_training_pairs(self):
        # Strains best at 0.5 and above, a distant pair best at 0.2: only
        # rules giving 0.5 (or more) and 0.2 reach both optima.
        grid = [round(0.1 + 0.05 * i, 2) for i in range(15)]
        close = {o: scores(0.9 if o >= 0.5 else 0.8) for o in grid}
        far = {o: scores(0.6 if o == 0.2 else 0.3) for o in grid}
        sweep = {("saureus_a", "saureus_b"): close, ("hpylori_c", "saureus_d"): far}
        rule, worst, mean = distances.fit_rule(list(sweep), sweep, {("saureus_a", "saureus_b"): 0.9, ("hpylori_c", "saureus_d"): 0.27})
        self.assertEqual(worst, 0.0)
        self.assertAlmostEqual(mean, 0.75)
        slope, low, high = rule
        self.assertEqual(distances.thresholds.rule(0.27, slope, 0, low, high), 0.2)
        self.assertGreaterEqual(distances.thresholds.rule(0.9, slope, 0, low, high), 0.5)

    def test_the_default_bounds_close_pairs(self):
        # Strains whose F1 peaks at 0.7 but drops below the default's
        # beyond it: a rule reaching 0.75 fails the goal even though it is
        # within 0.03 of the best; the fit keeps to 0.7 or below.
        grid = [round(0.1 + 0.05 * i, 2) for i in range(17)]
        curve = {0.5: 0.915, 0.55: 0.916, 0.6: 0.917, 0.65: 0.918, 0.7: 0.92, 0.75: 0.895, 0.8: 0.89}
        close = {o: scores(curve.get(o, 0.8)) for o in grid}
        self.assertFalse(distances.meets_goal(("saureus_a", "saureus_b"), 0.895, close))
        self.assertTrue(distances.meets_goal(("saureus_a", "hpylori_b"), 0.895, close))
        rule, worst, _ = distances.fit_rule([("saureus_a", "saureus_b")], {("saureus_a", "saureus_b"): close}, {("saureus_a", "saureus_b"): 1.0})
        self.assertLessEqual(distances.thresholds.rule(1.0, rule[0], 0, *rule[1:]), 0.7)
        self.assertGreaterEqual(worst, -0.03)

    def test_no_candidate_inside_the_sweep(self):
        sweep = {("a", "b"): {0.9: scores(1.0)}}
        self.assertEqual(distances.fit_rule(list(sweep), sweep, {("a", "b"): 0.5}), (None, None, None))


if __name__ == "__main__":
    unittest.main()
