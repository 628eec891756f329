"""Statistics of orthograft's console logs and the species report.

The logs in fixtures/ are orthograft's own output on examples/orthograft
(frog added against human): with the default progress display, with -G0
-E1e-30 and -W, and a run that failed on a missing score matrix."""

import io
import os
import tempfile
import unittest
from contextlib import redirect_stdout, redirect_stderr

HERE = os.path.dirname(os.path.abspath(__file__))
import report


def fixture(name):
    with open(os.path.join(HERE, "fixtures", name), encoding="utf-8") as f:
        return f.read()


class Parse(unittest.TestCase):
    def test_real_logs(self):
        common = {"source": "frog", "target": "human", "orth": "0.5", "para": "0.5", "genes": 10,
                  "genes_with_orthologs": 9, "ortholog_pairs": 11, "genes_0_orth": 1, "genes_1_orth": 7,
                  "genes_many_orth": 2, "paralog_pairs": 1, "run_time_s": 0}
        cases = [
            ("appended, progress shown", "orthograft_frog_human.log",
             {**common, "evalue": "1e-10", "orthologs_written_to": "orth/human.orth"}),
            ("-W file, -G0, stricter E-value", "orthograft_frog_human_W.log",
             {**common, "evalue": "1e-30", "orthologs_written_to": "orth/added/frog_human.orth"}),
        ]
        for name, log, expected in cases:
            with self.subTest(name):
                self.assertEqual(report.parse_console(fixture(log)), expected)

    def test_run_time_in_minutes_and_many_orthologs(self):
        text = fixture("orthograft_frog_human.log")
        text = text.replace("2-orth:2  many-orth:0", "2-orth:2  many-orth:3").replace("0s: Completed", "6m: Completed")
        row = report.parse_console(text)
        self.assertEqual((row["genes_many_orth"], row["run_time_s"]), (5, 360))

    def test_unfinished_runs(self):
        cases = [
            ("failed run", fixture("orthograft_failed.log"), "did not end with ': Completed OK.'"),
            ("killed before the end", fixture("orthograft_frog_human.log").split("Writing orthologs")[0],
             "did not end"),
            ("statistics lines lost", "\n".join(l for l in fixture("orthograft_frog_human.log").split("\n")
                                                if "genes total" not in l), "statistics lines missing: totals"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(report.LogError) as caught:
                    report.parse_console(text)
                self.assertIn(message, str(caught.exception))

    def test_plain_text(self):
        cases = [
            ("backspaces over a count", "Reading x ...         \b\b\b\b\b\b\b\b\b        8", "Reading x ...        8"),
            ("carriage return", "      10 \r      20 \rGenes of frog:10", "Genes of frog:10"),
            ("nothing to do", "frog genes total:10", "frog genes total:10"),
        ]
        for name, raw, expected in cases:
            with self.subTest(name):
                self.assertEqual(report.plain_text(raw), expected)


class Command(unittest.TestCase):
    def test_report_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            logs = {}
            for target, name in (("human", "orthograft_frog_human.log"), ("mouse", "orthograft_frog_human.log")):
                logs[target] = os.path.join(tmp, f"{target}.log")
                with open(logs[target], "w") as f:
                    f.write(fixture(name).replace("-> human(0)", f"-> {target}(0)")
                            .replace("orth/human.orth", f"orth/{target}.orth"))
            bench = os.path.join(tmp, "bench.tsv")
            with open(bench, "w") as f:
                f.write("s\th:m:s\tmax_rss\n12.3456\t0:00:12\t50.1\n")
            geneinfo_log = os.path.join(tmp, "geneinfo.log")
            with open(geneinfo_log, "w") as f:
                f.write("gene info from none: 11 proteins, 11 genes\n"
                        "no annotation: one protein per gene (gene = gene-PROTEIN)\nwritten: info/frog.txt\n")
            tsv, png = os.path.join(tmp, "summary.tsv"), os.path.join(tmp, "summary.png")
            with redirect_stdout(io.StringIO()):
                code = report.main(["--species", "frog", "--kind", "none", "--geneinfo-log", geneinfo_log,
                                    "--run", "human", logs["human"], bench, "--run", "mouse", logs["mouse"],
                                    "--tsv", tsv, "--png", png])
            self.assertEqual(code, 0)
            with open(tsv) as f:
                lines = f.read().splitlines()
            self.assertEqual(lines[0].split("\t"), [name for name, _ in report.COLUMNS])
            self.assertEqual(lines[1], "human\t10\t9\t11\t1\t7\t2\t1\t0\t12.3\torth/human.orth")
            self.assertEqual(lines[2], "mouse\t10\t9\t11\t1\t7\t2\t1\t0\tNA\torth/mouse.orth")
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            self.assertEqual(report.geneinfo_note(geneinfo_log),
                             "gene info from none: 11 proteins, 11 genes; "
                             "no annotation: one protein per gene (gene = gene-PROTEIN)")

    def test_log_of_another_pair_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "run.log")
            with open(log, "w") as f:
                f.write(fixture("orthograft_frog_human.log"))
            err = io.StringIO()
            with redirect_stderr(err):
                code = report.main(["--species", "frog", "--kind", "gff3", "--run", "mouse", log,
                                    "--tsv", os.path.join(tmp, "s.tsv"), "--png", os.path.join(tmp, "s.png")])
            self.assertEqual(code, 1)
            self.assertIn("is the run frog -> human, not frog -> mouse", err.getvalue())


if __name__ == "__main__":
    unittest.main()
