"""DIAMOND tabular output to orthograft score matrices."""

import gzip
import io
import os
import resource
import signal
import tempfile
import unittest
from contextlib import redirect_stderr
from unittest import mock

import formats
import scores

# As DIAMOND writes --outfmt 6 qseqid sseqid bitscore evalue: grouped by
# query, best hit first, the self hit included.
DIAMOND_OUT = """XP_018106233.1\tXP_018106233.1\t2190.6\t0.0
XP_018106233.1\tXP_018106234.1\t2160.2\t0.0
XP_018106233.1\tNP_001081567.1\t40.5\t3.12e-113
NP_001081567.1\tNP_001081567.1\t757.3\t2.5e-280
"""


class Convert(unittest.TestCase):
    def test_lines(self):
        cases = [
            ("bit score rounded half up, E-value as written", "a\tb\t40.5\t3.12e-113\n", "a\tb\t41\t3.12e-113\n"),
            ("below half rounds down", "a\tb\t40.49\t1e-5\n", "a\tb\t40\t1e-5\n"),
            ("whole bit score, zero E-value", "a\ta\t2190\t0.0\n", "a\ta\t2190\t0.0\n"),
            ("exponent form of a large bit score", "a\tb\t1.2345e+05\t0\n", "a\tb\t123450\t0\n"),
            ("further columns dropped, CR LF line end", "a\tb\t99.9\t1e-50\t88.2\r\n", "a\tb\t100\t1e-50\n"),
        ]
        for name, line, expected in cases:
            with self.subTest(name):
                self.assertEqual(scores.convert_line(line, 1)[0], expected)

    def test_bad_lines(self):
        cases = [
            ("three columns", "a\tb\t40.5\n", "expected qseqid"),
            ("empty subject", "a\t\t40.5\t1e-5\n", "expected qseqid"),
            ("bit score not a number", "a\tb\tN/A\t1e-5\n", "not a number"),
            ("negative E-value", "a\tb\t50\t-1\n", "out of range"),
            ("NaN bit score", "a\tb\tnan\t1e-5\n", "out of range"),
            ("score beyond what orthograft reads", "a\tb\t3e9\t0\n", "out of range"),
        ]
        for name, line, message in cases:
            with self.subTest(name):
                with self.assertRaises(scores.ScoreError) as caught:
                    scores.convert_line(line, 7)
                self.assertIn("line 7", str(caught.exception))
                self.assertIn(message, str(caught.exception))

    def test_order_and_self_hits_kept(self):
        out = io.StringIO()
        count, self_hits = scores.convert(io.StringIO(DIAMOND_OUT + "\n"), out)
        self.assertEqual(count, 4)
        self.assertEqual(self_hits, {"XP_018106233.1", "NP_001081567.1"})
        self.assertEqual(out.getvalue().splitlines(),
                         ["XP_018106233.1\tXP_018106233.1\t2191\t0.0",
                          "XP_018106233.1\tXP_018106234.1\t2160\t0.0",
                          "XP_018106233.1\tNP_001081567.1\t41\t3.12e-113",
                          "NP_001081567.1\tNP_001081567.1\t757\t2.5e-280"])


def one_by_one(lines):
    """What convert_line makes of the lines, one at a time, up to the first
    fault: (matrix text, count, self hits, fault or None)."""
    out, count, self_hits = [], 0, set()
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        try:
            text, query, subject = scores.convert_line(line, number)
        except scores.ScoreError as error:
            return "".join(out), count, self_hits, str(error)
        out.append(text)
        count += 1
        if query == subject:
            self_hits.add(query)
    return "".join(out), count, self_hits, None


class Batches(unittest.TestCase):
    PLAIN = "a\ta\t2190.6\t0.0\n"
    LINES = [
        "a\tb\t40.5\t3.12e-113\n", "a\tb\t1.2345e+05\t0\n", "a b\tc d\t7\t0\n", "a\tb\t0.5\t0\n",
        "a\tb\t2147483646.5\t0\n", "a\tb\t2147483647.4\t0\n", "a\tb\t+5\t1e-5\n", "a\tb\t1e3\t1E+3\n",
        "a\tb\t 7\t1e-5\n", "a\tb\t7\t 1e-5\n", "a\tb\t7\t1e-5 \n", "a\tb\t1_0\t1e-5\n", "a\tb\t7\t1_0\n",
        "a\tb\t7\tinf\n", "a\tb\t7\t1e999\n", "a\tb\t7\t-0\n", "a\tb\t7\t.5\n", "a\tb\t7\t5.\n",
        "a\tb\t7\t-1\n", "a\tb\tnan\t0\n", "a\tb\tinf\t0\n", "a\tb\t-0.3\t0\n", "a\tb\t-0\t0\n",
        "a\tb\t7\t1e\n", "a\tb\t7\t\n", "a\t\t7\t0\n", "\tb\t7\t0\n", "a\tb\t7\n", "a\tb\t7\t0\t88.2\n",
        "a\tb\t7\t0\r\n", "a\tb\t7\t0\r", "\n", "  \t \n", "a\tb\t\u0667\t0\n", "a\tb\t7\t0",
        " a\tb\t7\t0\n", "a\t b\t7\t0\n", "a\tb\t999999999.4\t0\n", "a\tb\t999999999.5\t0\n",
    ]

    def convert(self, lines):
        out, batches = io.StringIO(), []
        try:
            count, self_hits = scores.convert(iter(lines), out, lambda *batch: batches.append(batch))
        except scores.ScoreError as error:
            return out.getvalue(), None, None, str(error)
        # The batches handed on make the matrix, and their columns, when
        # known, are what the matrix reader reads of them.
        self.assertEqual("".join(text for text, _ in batches), out.getvalue())
        for text, columns in batches:
            if columns is not None:
                self.assertEqual(columns, formats.plain_columns(text))
        return out.getvalue(), count, self_hits, None

    def test_batches_convert_as_lines_one_by_one(self):
        # A batch of usual lines is converted in a few calls, any other line
        # by convert_line; the text, the counts and the first fault (with
        # its line number) must be those of convert_line alone.
        for line in self.LINES:
            for size in (2, scores.BATCH):
                lines = [self.PLAIN, "b\tc\t5\t1e-5\n", line, self.PLAIN]
                if not line.endswith("\n"):
                    lines = lines[:3]
                with self.subTest(line=line, batch=size), mock.patch.object(scores, "BATCH", size):
                    got, want = self.convert(lines), one_by_one(lines)
                    self.assertEqual(got[3], want[3])
                    self.assertEqual(got[0], want[0])
                    if want[3] is None:
                        self.assertEqual(got[1:3], want[1:3])


class Command(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.search = os.path.join(self.tmp.name, "frog_frog.m8")
        with open(self.search, "w") as f:
            f.write(DIAMOND_OUT)

    def run_main(self, *args):
        err = io.StringIO()
        with redirect_stderr(err):
            code = scores.main(list(args))
        return code, err.getvalue()

    def test_gzip_by_name_and_self_check(self):
        fasta = os.path.join(self.tmp.name, "frog.faa")
        with open(fasta, "w") as f:
            f.write(">XP_018106233.1\nMKV\n>XP_018106234.1\nMKA\n>NP_001081567.1\nMKC\n")
        matrix = os.path.join(self.tmp.name, "scores", "frog_frog.tab.gz")
        code, err = self.run_main(self.search, matrix, "--self-check", fasta)
        self.assertEqual(code, 0)
        with gzip.open(matrix, "rt") as f:
            self.assertEqual(len(f.read().splitlines()), 4)
        self.assertIn("1 proteins have no hit against themselves (e.g. XP_018106234.1)", err)

    def test_failure_leaves_no_matrix(self):
        with open(self.search, "a") as f:
            f.write("broken line\n")
        matrix = os.path.join(self.tmp.name, "frog_frog.tab")
        code, err = self.run_main(self.search, matrix)
        self.assertEqual(code, 1)
        self.assertIn("line 5", err)
        self.assertEqual(os.listdir(self.tmp.name), ["frog_frog.m8"])

    def test_each_failure_names_its_file(self):
        # A fault of the search output names the search; one of writing the
        # matrix (a full disk: here a file size limit) names the matrix, not
        # the search, which lies elsewhere.
        matrix = os.path.join(self.tmp.name, "scores", "frog_frog.tab")
        code, err = self.run_main(os.path.join(self.tmp.name, "missing.m8"), matrix)
        self.assertEqual((code, err), (1, f"error: {self.tmp.name}/missing.m8: No such file or directory\n"))
        with open(self.search, "a") as f:
            f.write("".join(f"q{i}\ts{i}\t{i}.5\t1e-5\n" for i in range(5000)))
        soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
        handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, hard))
        try:
            code, err = self.run_main(self.search, matrix)
        finally:
            resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
            signal.signal(signal.SIGXFSZ, handler)
        self.assertEqual((code, err), (1, f"error: cannot write {matrix}: File too large\n"))
        self.assertEqual(os.listdir(os.path.dirname(matrix)), [])


if __name__ == "__main__":
    unittest.main()
