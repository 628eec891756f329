"""The species report, from the counts of each orthograft run."""

import io
import os
import tempfile
import unittest
from contextlib import redirect_stdout, redirect_stderr

import report

COUNTS = "genes\tgenes_with_orthologs\tortholog_pairs\tgenes_0_orth\tgenes_1_orth\tgenes_many_orth\t" \
         "paralog_pairs\torthologs_written_to\n"


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


class Report(unittest.TestCase):
    def test_report_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            human = write(tmp, "human.tsv", COUNTS + "10\t9\t11\t1\t7\t2\t1\torth/human.orth\n")
            mouse = write(tmp, "mouse.tsv", COUNTS + "10\t0\t0\t10\t0\t0\t1\torth/added/frog_mouse.orth\n")
            bench = write(tmp, "bench.tsv", "s\th:m:s\tmax_rss\n12.3456\t0:00:12\t50.1\n")
            weights = write(tmp, "human.thresholds.tsv", "divergence\treciprocal_best_hits\torth\torth_from\tpara\t"
                            "para_from\n0.274\t812\t0.2\tautomatic\tNA\tcollection\n")
            plan_file = write(tmp, "frog.plan.tsv", "target\tmode\treason\tmeasure\thits\tsampled\n"
                              "human\tvery-sensitive\tprobe 0.38 over 20% of the sample\t0.380\t0.200\t300\n")
            geneinfo_log = write(tmp, "geneinfo.log", "gene info from none: 11 proteins, 11 genes\n"
                                 "no annotation: one protein per gene (gene = gene-PROTEIN)\nwritten: info/frog.txt\n")
            tsv, png = os.path.join(tmp, "summary.tsv"), os.path.join(tmp, "summary.png")
            out = io.StringIO()
            with redirect_stdout(out):
                code = report.main(["--species", "frog", "--kind", "none", "--geneinfo-log", geneinfo_log,
                                    "--run", "human", human, bench, weights, plan_file, "--run", "mouse", mouse,
                                    "--tsv", tsv, "--png", png])
            self.assertEqual(code, 0)
            with open(tsv) as f:
                self.assertEqual(f.read(), "\t".join(name for name, _ in report.COLUMNS) + "\n"
                                 "human\t10\t9\t11\t1\t7\t2\t1\t0.274\t0.2\tautomatic\tNA\tcollection\tvery-sensitive\t"
                                 "probe 0.38 over 20% of the sample\t12.3\t"
                                 "orth/human.orth\n"
                                 "mouse\t10\t0\t0\t10\t0\t0\t1\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t"
                                 "orth/added/frog_mouse.orth\n")
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            self.assertEqual(out.getvalue(), "frog -> human: 11 ortholog pairs, 9 of 10 genes with orthologs\n"
                                             "frog -> mouse: 0 ortholog pairs, 0 of 10 genes with orthologs\n")

    def test_configured_mode(self):
        """A pair without a plan was searched at the mode the configuration names."""
        with tempfile.TemporaryDirectory() as tmp:
            human = write(tmp, "human.tsv", COUNTS + "10\t9\t11\t1\t7\t2\t1\torth/human.orth\n")
            tsv = os.path.join(tmp, "summary.tsv")
            with redirect_stdout(io.StringIO()):
                code = report.main(["--species", "frog", "--kind", "none", "--run", "human", human,
                                    "--search-mode", "sensitive", "--tsv", tsv, "--png", os.path.join(tmp, "s.png")])
            self.assertEqual(code, 0)
            with open(tsv) as f:
                header, row = (line.split("\t") for line in f.read().strip().split("\n"))
            self.assertEqual(dict(zip(header, row))["search_mode"], "sensitive")
            self.assertEqual(dict(zip(header, row))["search_reason"], "configured")

    def test_bad_counts_file(self):
        cases = [
            ("empty", "", "no header and row"),
            ("a count missing", COUNTS.replace("paralog_pairs\t", "") + "10\t9\t11\t1\t7\t2\tx\n", "paralog_pairs"),
            ("not a number", COUNTS + "10\t9\tmany\t1\t7\t2\t1\tx\n", "not a number"),
        ]
        for name, text, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                path = write(tmp, "r.tsv", text)
                err = io.StringIO()
                with redirect_stderr(err):
                    code = report.main(["--species", "frog", "--kind", "gff3", "--run", "human", path,
                                        "--tsv", os.path.join(tmp, "s.tsv"), "--png", os.path.join(tmp, "s.png")])
                self.assertEqual(code, 1)
                self.assertIn(message, err.getvalue())
                self.assertFalse(os.path.exists(os.path.join(tmp, "s.tsv")))


if __name__ == "__main__":
    unittest.main()
