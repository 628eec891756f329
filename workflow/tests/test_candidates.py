"""The ortholog candidates handed to orthograft: pairs that are best hits
both ways, with co-orthologs within a fraction of the best score."""

import gzip
import itertools
import os
import tempfile
import unittest
from unittest import mock

import candidates
import formats


class Choose(unittest.TestCase):
    def test_hit_sets_to_candidates_kept(self):
        # (name, {(s gene, t gene): score}, within, pairs kept)
        cases = [
            ("a reciprocal best hit is kept, a weaker hit of both genes is not",
             {("a", "x"): 100, ("a", "y"): 60, ("b", "y"): 90}, 1.0, {("a", "x"), ("b", "y")}),
            ("best for one gene only: an old paralog of the other's ortholog",
             {("a", "x"): 100, ("b", "x"): 80, ("b", "y"): 70}, 0.9, {("a", "x")}),
            ("co-orthologs: two copies of S within the fraction of y's best",
             {("a", "y"): 100, ("b", "y"): 95}, 0.9, {("a", "y"), ("b", "y")}),
            ("the same copies outside a stricter fraction",
             {("a", "y"): 100, ("b", "y"): 95}, 1.0, {("a", "y")}),
            ("ties are all best hits",
             {("a", "x"): 50, ("a", "y"): 50, ("b", "y"): 20}, 1.0, {("a", "x"), ("a", "y")}),
            ("a fraction equal to the ratio keeps the pair",
             {("a", "x"): 100, ("a", "y"): 80, ("b", "y"): 80}, 0.8, {("a", "x"), ("a", "y"), ("b", "y")}),
            ("one gene's best hit whose partner has a better one elsewhere is not kept",
             {("a", "x"): 40, ("b", "x"): 100}, 0.5, {("b", "x")}),
            ("no hit", {}, 0.9, set()),
        ]
        for name, scores, within, kept in cases:
            with self.subTest(name):
                self.assertEqual(candidates.choose(scores, within), kept)

    def test_lines_of_both_directions_and_isoforms_make_one_pair(self):
        # a-x through two proteins and both matrices: its best line, 70,
        # makes it a's best and x's; b-x (60) is outside 0.9 of x's best,
        # b-y outside 0.9 of b's.
        lines = [("a", "x", 50), ("a", "x", 70), ("b", "x", 60), ("b", "y", 10)]
        best_s, best_t = candidates.best_scores(lines)
        self.assertEqual((best_s, best_t), ({"a": 70, "b": 60}, {"x": 70, "y": 10}))
        self.assertEqual(candidates.kept_pairs(lines, best_s, best_t, 0.9), {("a", "x")})
        self.assertEqual(list(candidates.oriented([("x", "a", 5), None], True)), [("a", "x", 5)])


class Lines(unittest.TestCase):
    def test_a_block_reads_as_its_lines_one_by_one(self):
        """A block of usual lines is read column by column; a line that is
        not usual sends its block line by line. Both must give what the
        general rule gives: the lines orthograft merges at the threshold."""
        first, second = {"p1": "g1", "p2": "g1"}, {"y1": "h1"}
        threshold = 1e-5

        def general(line):
            read = formats.score_line(line)
            if read.error or read.evalue > threshold or read.query not in first or read.subject not in second:
                return None
            return first[read.query], second[read.subject], read.score

        lines = ["p1\ty1\t80\t1e-20", "p2\ty1\t90\t1e-5", "p2\ty1\t90\t1.00001e-5", "p2\ty1\t90\t-0",
                 "p2\ty1\t90\t1e999", "zz\ty1\t99\t0", "p1\tzz\t99\t0", " p1\ty1\t70\t0", "p1\ty1\t70\t0\r",
                 "p1\ty1\t70\t0\t88.2", "p1\ty1\t+70\t0", "p1\ty1\tN/A\t0", "p1\ty1\t70", "", "p1\r\ty1\t70\t0"]
        for line in lines:
            for text in (line + "\n", lines[0] + "\n" + line, (line + "\n") * 2):
                with self.subTest(text=text):
                    self.assertEqual(candidates.block_results(text, first, second, threshold),
                                     [general(line) for line in formats.block_lines(text)])


def write(path, text, gz=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with (gzip.open if gz else open)(path, "wb") as f:
        f.write(text.encode())


class View(unittest.TestCase):
    CONFIG = ("[data]\nI\tinfo/*.txt\nO\torth/*.orth\nP\tpara/*.para\nA\tscores/*-*.tab{gz}\t// matrices\n"
              "[fields]\nprotein_id\ngene_id\n[species]\nsp\ntg\n[add]\nEVAL\t1e-5\n")
    # Proteins p1, p2 of gene g1; y1, y2 of target genes h1, h2.
    INFO_S = "protein_id\tgene_id\np1\tg1\np2\tg1\np3\tg3\n"
    INFO_T = "protein_id\tgene_id\ny1\th1\ny2\th2\n"
    # g1-h1 is the best pair through p2 (score 90); g1-h2 only 40; g3-h2 50
    # but only above orthograft's E-value threshold, so g3 has no best hit
    # and h2's best is g1; a line of an unknown protein and one that is not
    # a result stay.
    S_T = ("p1\ty1\t80\t1e-20\np2\ty1\t90\t1e-30\np1\ty2\t40\t1e-8\np3\ty2\t50\t1e-3\n"
           "zz\ty1\t99\t0\np3\ty1\tN/A\t0\n")
    T_S = "y1\tp1\t85\t1e-25\ny2\tp1\t30\t1e-6\ny2\tp3\t45\t1e-3\n"

    def collection(self, folder, gz):
        ext = ".gz" if gz else ""
        write(os.path.join(folder, "config.ini"), self.CONFIG.format(gz=ext))
        write(os.path.join(folder, "info/sp.txt"), self.INFO_S)
        write(os.path.join(folder, "info/tg.txt"), self.INFO_T)
        for name, text in (("sp-tg", self.S_T), ("tg-sp", self.T_S), ("sp-sp", "p1\tp1\t100\t0\n"),
                           ("tg-tg", "y1\ty1\t100\t0\n")):
            write(os.path.join(folder, f"scores/{name}.tab{ext}"), text, gz)

    def read(self, path):
        with (gzip.open if path.endswith(".gz") else open)(path, "rb") as f:
            return f.read().decode()

    def test_view_keeps_the_lines_of_chosen_pairs_and_leaves_the_collection_alone(self):
        for gz in (False, True):
            with self.subTest(gzip=gz), tempfile.TemporaryDirectory() as folder:
                self.collection(folder, gz)
                ext = ".gz" if gz else ""
                view = os.path.join(folder, "view")
                counts = candidates.make_view(folder, "config.ini", "sp", "tg", view, 0.9)
                # g1-h1 kept; g1-h2 (40 against g1's best 90) and g3-h2 (E-value) not.
                self.assertEqual(counts, (1, 7, 2, 0.9, None))
                self.assertEqual(self.read(os.path.join(view, f"sp-tg.tab{ext}")),
                                 "p1\ty1\t80\t1e-20\np2\ty1\t90\t1e-30\np3\ty2\t50\t1e-3\n"
                                 "zz\ty1\t99\t0\np3\ty1\tN/A\t0\n")
                self.assertEqual(self.read(os.path.join(view, f"tg-sp.tab{ext}")),
                                 "y1\tp1\t85\t1e-25\ny2\tp3\t45\t1e-3\n")
                self.assertEqual(self.read(os.path.join(folder, f"scores/sp-tg.tab{ext}")), self.S_T)
                candidates.write_config(folder, "config.ini", view)
                for name in ("sp-sp", "tg-tg"):
                    self.assertEqual(os.readlink(os.path.join(view, f"{name}.tab{ext}")),
                                     os.path.join(folder, f"scores/{name}.tab{ext}"))
                with open(os.path.join(view, "config.ini")) as f:
                    self.assertEqual(f.read(), self.CONFIG.format(gz=ext).replace(
                        f"A\tscores/*-*.tab{ext}\t// matrices", f"A\t{view}/*-*.tab{ext}"))

    def test_view_in_blocks_of_a_few_bytes_without_a_last_line_feed(self):
        # Lines left out at a block's start and end, and the last line, left
        # out or kept, without its line feed; the matrices held between the
        # passes and read again at each.
        for s_t, kept in ((self.S_T + "p1\ty2\t40\t1e-8", "p1\ty1\t80\t1e-20\np2\ty1\t90\t1e-30\np3\ty2\t50\t1e-3\n"
                           "zz\ty1\t99\t0\np3\ty1\tN/A\t0\n"),
                          (self.S_T + "p2\ty1\t90\t1e-30", "p1\ty1\t80\t1e-20\np2\ty1\t90\t1e-30\np3\ty2\t50\t1e-3\n"
                           "zz\ty1\t99\t0\np3\ty1\tN/A\t0\np2\ty1\t90\t1e-30")):
            for size, held in itertools.product((1, 20, 1 << 22), (0, candidates.HELD_BYTES)):
                with self.subTest(size=size, held=held, last=s_t[-20:]), tempfile.TemporaryDirectory() as folder, \
                        mock.patch.object(formats, "BLOCK_SIZE", size), mock.patch.object(candidates, "HELD_BYTES", held):
                    self.collection(folder, False)
                    write(os.path.join(folder, "scores/sp-tg.tab"), s_t)
                    view = os.path.join(folder, "view")
                    candidates.make_view(folder, "config.ini", "sp", "tg", view, 0.9)
                    self.assertEqual(self.read(os.path.join(view, "sp-tg.tab")), kept)

    def test_evalue_given_wins_over_the_collection(self):
        with tempfile.TemporaryDirectory() as folder:
            self.collection(folder, False)
            view = os.path.join(folder, "view")
            # At 1e-2, g3-h2 (50) is g3's and h2's best: kept, and g1-h2 not.
            self.assertEqual(candidates.make_view(folder, "config.ini", "sp", "tg", view, 0.9, 1e-2)[:3], (2, 7, 2))

    def test_window_from_the_divergence(self):
        # Too few reciprocal best hits here to measure it: the narrow window.
        with tempfile.TemporaryDirectory() as folder:
            self.collection(folder, False)
            counts = candidates.make_view(folder, "config.ini", "sp", "tg", os.path.join(folder, "view"))
            self.assertEqual(counts[3:], (0.95, None))

    def test_add_evalue(self):
        cases = [
            ("[add]\nEVAL\t1e-5\n", 1e-5),
            ("[add]\nEVALUE\t1e-3\nEVAL\t2e-4\n", 2e-4),
            ("[add]\nEVA\t1e-5\n", 1e-10),
            ("[data]\nEVAL\t1e-5\n", 1e-10),
            ("[add]\nEVAL\tlow\n", 1e-10),
        ]
        for text, expected in cases:
            with self.subTest(text), tempfile.TemporaryDirectory() as folder:
                write(os.path.join(folder, "config.ini"), text)
                self.assertEqual(candidates.add_evalue(os.path.join(folder, "config.ini")), expected)


if __name__ == "__main__":
    unittest.main()
