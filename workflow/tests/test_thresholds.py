"""The divergence of a pair of species and the weight thresholds it decides."""

import io
import os
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

import thresholds
from formats import Config, score_line


def lines(text):
    return [score_line(line) for line in text.strip().split("\n")] if text.strip() else []


def matrices(ratios, self_score=100):
    """Score lines of n reciprocal best hits x_i - y_i whose scores are
    ratio x self score of x_i, with a weaker second hit each way."""
    s_t, t_s, s_s = [], [], []
    for i, ratio in enumerate(ratios):
        score = round(ratio * self_score)
        s_t += [f"x{i}\ty{i}\t{score}\t1e-30", f"x{i}\tz\t{score // 2}\t1e-5"]
        t_s += [f"y{i}\tx{i}\t{score}\t1e-30"]
        s_s += [f"x{i}\tx{i}\t{self_score}\t0"]
    return lines("\n".join(s_t)), lines("\n".join(t_s)), lines("\n".join(s_s))


class Divergence(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("median of the reciprocal best hits' ratios",
             "a\tx\t90\t0\nb\ty\t50\t0\nc\tz\t30\t0", "x\ta\t90\t0\ny\tb\t50\t0\nz\tc\t30\t0",
             "a\ta\t100\t0\nb\tb\t100\t0\nc\tc\t100\t0", (0.5, 3)),
            ("a best hit that is not reciprocal does not count",
             "a\tx\t90\t0\nb\tx\t80\t0", "x\ta\t90\t0",
             "a\ta\t100\t0\nb\tb\t100\t0", (0.9, 1)),
            ("the best hit is the highest score, not the first line",
             "a\tw\t20\t0\na\tx\t60\t0", "x\ta\t60\t0\nw\ta\t20\t0", "a\ta\t200\t0", (0.3, 1)),
            ("tied best hits: reciprocal when one of them is",
             "a\tx\t50\t0\na\ty\t50\t0", "y\ta\t50\t0\nx\tb\t70\t0", "a\ta\t100\t0", (0.5, 1)),
            ("no self score, or a line that is not a score, leaves the protein out",
             "a\tx\t90\t0\nb\ty\t50\t0\nc\tz\tN/A\t0", "x\ta\t90\t0\ny\tb\t50\t0\nz\tc\t30\t0",
             "a\ta\t100\t0", (0.9, 1)),
            ("no reciprocal best hit", "a\tx\t90\t0", "", "a\ta\t100\t0", (None, 0)),
        ]
        for name, s_t, t_s, s_s, expected in cases:
            with self.subTest(name):
                measure, count = thresholds.divergence(lines(s_t), lines(t_s), lines(s_s))
                self.assertEqual((None if measure is None else round(measure, 6), count), expected)


    def test_median_is_that_of_statistics(self):
        import statistics
        for values in ([0.3], [0.9, 0.1], [0.5, 0.5, 0.2], [1 / 3, 2 / 3, 0.1, 0.7], [0.1, 0.2, 0.30000000000000004, 0.4],
                       [1e308, 1.5e308], [0.7, 0.2, 0.9, 0.2, 0.4, 0.6, 0.1]):
            with self.subTest(values=values):
                self.assertEqual(repr(thresholds.median(values)), repr(statistics.median(values)))


class Rule(unittest.TestCase):
    def test_score_sets_to_threshold(self):
        # Medians near those of the workflow's searches at each distance
        # (docs/accuracy.md).
        cases = [
            ("strains of one species: the ceiling", [0.95] * 30 + [0.6] * 10, 0.6),
            ("one family", [0.87] * 40, 0.6),
            ("closer than the other phyla", [0.55] * 40, 0.45),
            ("different phyla", [0.27] * 40, 0.25),
            ("a eukaryote and a bacterium", [0.22] * 40, 0.2),
            ("very distant: not below the floor", [0.05] * 40, 0.1),
            ("too few reciprocal best hits: the collection decides", [0.27] * 19, None),
            ("no hit at all", [], None),
        ]
        for name, ratios, expected in cases:
            with self.subTest(name):
                measure, count = thresholds.divergence(*matrices(ratios))
                self.assertEqual(thresholds.automatic_orth(measure, count), expected)

    def test_chosen_candidates_take_one_low_threshold(self):
        # Ranked candidates leave out old paralogs already; the threshold
        # only drops chance hits, at every distance.
        for ratios in ([0.95] * 30, [0.55] * 40, [0.27] * 40, [0.05] * 40):
            measure, count = thresholds.divergence(*matrices(ratios))
            self.assertEqual(thresholds.automatic_orth(measure, count, "reciprocal"), 0.1)
        self.assertIsNone(thresholds.automatic_orth(*thresholds.divergence(*matrices([0.27] * 19)), "reciprocal"))

    def test_steps_and_bounds(self):
        cases = [(0.55, 0.8, 0, 0.15, 0.5, 0.45), (0.87, 0.8, 0, 0.15, 0.5, 0.5), (0.05, 0.8, 0, 0.15, 0.5, 0.15),
                 (0.30, 0.8, 0, 0.15, 0.5, 0.25), (0.34, 1.0, 0, 0.1, 0.7, 0.35), (0.4, 0.5, 0.1, 0.1, 0.6, 0.3),
                 (1.0, 0.5, 0.1, 0.1, 0.6, 0.6), (0.05, 0.5, 0.1, 0.15, 0.6, 0.15)]
        for measure, slope, intercept, low, high, expected in cases:
            with self.subTest(measure=measure, slope=slope, intercept=intercept):
                self.assertEqual(thresholds.rule(measure, slope, intercept, low, high), expected)


class Within(unittest.TestCase):
    def test_divergence_to_window(self):
        cases = [
            ("strains: the narrow window", 0.96, 500, 0.95),
            ("one family", 0.72, 500, 0.95),
            ("another order", 0.54, 500, 0.9),
            ("another class", 0.37, 500, 0.8),
            ("other phyla: the widest", 0.27, 500, 0.7),
            ("other domains: not wider", 0.17, 500, 0.7),
            ("not measured", None, 0, 0.95),
            ("too few reciprocal best hits", 0.27, 19, 0.95),
        ]
        for name, measure, count, expected in cases:
            with self.subTest(name):
                self.assertEqual(thresholds.automatic_within(measure, count), expected)


class Decide(unittest.TestCase):
    def test_configured_wins(self):
        collection = {"orth": 0.4, "para": 0.3}
        cases = [
            ("nothing configured: orth automatic, para the collection's", {}, 0.27, 500,
             {"orth": (0.25, "automatic"), "para": (0.3, "collection")}, "-O0.25"),
            ("orth configured over the automatic one", {"orth": 0.5}, 0.27, 500,
             {"orth": (0.5, "configured"), "para": (0.3, "collection")}, "-O0.5"),
            ("a configured 0 is a value too", {"orth": 0, "para": 0.3}, 0.27, 500,
             {"orth": (0, "configured"), "para": (0.3, "configured")}, "-O0 -P0.3"),
            ("no measure, nothing configured", {"orth": None}, None, 0,
             {"orth": (0.4, "collection"), "para": (0.3, "collection")}, ""),
        ]
        for name, configured, measure, count, expected, options in cases:
            with self.subTest(name):
                chosen = thresholds.decide(configured, measure, count, collection)
                self.assertEqual(chosen, expected)
                self.assertEqual(thresholds.options(chosen), options)

    def test_what_orthograft_takes_from_the_collection(self):
        # [add] as orthograft reads it: a key by its first four characters,
        # a later entry winning, an entry without a number changing nothing,
        # and orthograft's own 0.5 without an entry.
        cases = [
            ("no [add] section", "", {"orth": 0.5, "para": 0.5}),
            ("both set", "[add]\nORTH\t0.3\nPARA\t0.45\n", {"orth": 0.3, "para": 0.45}),
            ("longer keys, the later entry wins", "[add]\nPARAMETER\t0.2\nPARA\t0.35\n",
             {"orth": 0.5, "para": 0.35}),
            ("no number keeps the value, text after it is ignored",
             "[add]\nPARA\t0.4x\nPARA\thigh\nORTH\t1e\n", {"orth": 0.5, "para": 0.4}),
            ("lower case and other sections do not count", "[add]\npara\t0.1\n[Add]\nPARA\t0.2\n",
             {"orth": 0.5, "para": 0.5}),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "config.ini")
            for name, add, expected in cases:
                with self.subTest(name):
                    with open(path, "w") as f:
                        f.write("[species]\nhuman\n" + add)
                    self.assertEqual(thresholds.collection_thresholds(Config(path)), expected)


class Command(unittest.TestCase):
    def test_writes_the_choice(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = []
            for name, part in zip(("s_t", "t_s", "s_s"), matrices([0.27] * 40)):
                paths.append(os.path.join(tmp, name + ".tab"))
                with open(paths[-1], "w") as f:
                    f.write("".join(f"{line.query}\t{line.subject}\t{line.score}\t{line.evalue}\n" for line in part))
            config = os.path.join(tmp, "config.ini")
            with open(config, "w") as f:
                f.write("[add]\nPARA\t0.45\n")
            collection_para = {"para": "0.45", "para_from": "collection"}
            for extra, printed, row in (([], "-O0.25", {"orth": "0.25", "orth_from": "automatic", **collection_para}),
                                        (["--orth", "0.6"], "-O0.6", {"orth": "0.6", "orth_from": "configured",
                                                                      **collection_para})):
                with self.subTest(extra=extra):
                    out, err = io.StringIO(), io.StringIO()
                    tsv = os.path.join(tmp, "out.tsv")
                    with redirect_stdout(out), redirect_stderr(err):
                        self.assertEqual(thresholds.main(paths + extra + ["--config", config, "--tsv", tsv]), 0)
                    self.assertEqual(out.getvalue(), printed + "\n")
                    got = thresholds.read_row(tsv)
                    self.assertEqual((got["divergence"], got["reciprocal_best_hits"]), ("0.270", "40"))
                    self.assertEqual({k: got[k] for k in row}, row)
                    self.assertIn("divergence 0.270 over 40 reciprocal best hits", err.getvalue())
                    self.assertIn("-P 0.45 (collection)", err.getvalue())

    def test_missing_matrix(self):
        err = io.StringIO()
        with redirect_stderr(err):
            self.assertEqual(thresholds.main(["/nonexistent/a", "/nonexistent/b", "/nonexistent/c",
                                              "--config", "/nonexistent/config.ini", "--tsv", "/nonexistent/out"]), 1)
        self.assertIn("error:", err.getvalue())


if __name__ == "__main__":
    unittest.main()
