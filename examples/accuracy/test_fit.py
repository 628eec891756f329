"""The fit of the candidate choice and threshold rule over both sets."""

import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "..", "workflow", "scripts")]
import fit  # noqa: E402


def pair(divergence, reference, curve, choice="rank0.9"):
    """A pair whose F1 at each -O of the grid is curve(-O) for one choice
    and 0 for every hit."""
    f1 = {}
    for o in fit.GRID:
        f1[(choice, o)] = curve(o)
        f1[("all", o)] = 0.0
    return fit.Pair("test", f"p{divergence}", 0, True, divergence, reference, f1)


class Fit(unittest.TestCase):
    def test_the_rule_of_the_largest_worst_margin_wins(self):
        # A close pair best at 0.6 and a far pair best at 0.2: only rules
        # giving both reach every reference.
        close = pair(1.0, 0.9, lambda o: 0.95 if o == 0.6 else 0.5)
        far = pair(0.3, 0.6, lambda o: 0.7 if o == 0.2 else 0.3)
        rule, worst, mean = fit.fit([close, far], ["all", "rank0.9"], False)
        self.assertEqual(rule[0], "rank0.9")
        self.assertEqual((fit.threshold(rule, 1.0), fit.threshold(rule, 0.3)), (0.6, 0.2))
        self.assertAlmostEqual(worst, 0.05)
        self.assertAlmostEqual(mean, 0.825)

    def test_window_rule_takes_the_choice_of_each_divergence(self):
        # The close pair is right only with the narrow window, the far one
        # only with the wide one: a window rule reaches both.
        close = pair(1.0, 0.9, lambda o: 0.95, "rank0.95")
        far = pair(0.3, 0.6, lambda o: 0.7, "rank0.7")
        for p, other in ((close, "rank0.7"), (far, "rank0.95")):
            p.f1.update({(other, o): 0.1 for o in fit.GRID})
        rule, worst, _ = fit.fit([close, far], ["rank0.95", "rank0.7"])
        self.assertEqual([fit.choice_of(rule, d) for d in (1.0, 0.3)], ["rank0.95", "rank0.7"])
        self.assertAlmostEqual(worst, 0.05)

    def test_no_divergence_keeps_the_default(self):
        self.assertEqual(fit.threshold(("rank0.9", 1.0, 0.0, 0.1, 0.9), None), 0.5)

    def test_choice_names_of_both_scripts(self):
        self.assertEqual([fit.choice_name(c) for c in ("reciprocal:0.95", "rank0.9", "all")],
                         ["rank0.95", "rank0.9", "all"])


if __name__ == "__main__":
    unittest.main()
