"""The counts of an orthograft run, read from the files it wrote."""

import io
import os
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

import results

CONFIG = """[data]
I\tinfo/*.txt
O\torth/*.orth
P\tpara/*.para
A\tscores/*_*.tab

[fields]
protein_id
gene_id

[species]
human
frog
"""

FILES = {
    "config.ini": CONFIG,
    # Five genes of frog, one with two proteins; a line without a gene.
    "info/frog.txt": "protein_id\tgene_id\nfp1\tfg1\nfp1b\tfg1\nfp2\tfg2\nfp3\tfg3\nfp4\tfg4\nfp5\tfg5\nfp6\t\n",
    # frog's block sits between another species' blocks and the old rows.
    "orth/human.orth": ("hg1\tmg1\n"
                        "human gene_id\ttoad gene_id\nhg1\ttg1\n"
                        "human gene_id\tfrog gene_id\nhg1\tfg1\nhg2\tfg1\nhg3\tfg2\nhg4\tfg3\n"
                        "human gene_id\tnewt gene_id\nhg1\tng1\n"),
    # Pairs written both ways, a self row and a repeated row count once.
    "para/frog.para": "fg1\tfg2\nfg2\tfg1\nfg3\tfg3\nfg4\tfg5\nfg4\tfg5\n",
    "orth/added/frog_human.orth": "human gene_id\tfrog gene_id\nhg9\tfg5\n",
}


class Counts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        for name, text in FILES.items():
            path = os.path.join(self.tmp.name, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        self.cwd = os.getcwd()
        os.chdir(self.tmp.name)

    def tearDown(self):
        os.chdir(self.cwd)
        self.tmp.cleanup()

    def run_results(self, *argv):
        out = io.StringIO()
        with redirect_stdout(out):
            code = results.main(list(argv))
        return code, out.getvalue()

    def test_block_in_the_table_and_separate_file(self):
        cases = [
            ("appended block", "orth/human.orth", "5\t3\t4\t2\t2\t1\t2\torth/human.orth"),
            ("-W file", "orth/added/frog_human.orth", "5\t1\t1\t4\t1\t0\t2\torth/added/frog_human.orth"),
        ]
        for name, written_to, row in cases:
            with self.subTest(name):
                self.assertEqual(self.run_results("config.ini", "frog", "human", written_to),
                                 (0, "\t".join(results.COLUMNS) + "\n" + row + "\n"))

    def test_no_block_is_an_error(self):
        with open("orth/mouse.orth", "w") as f:
            f.write("mg1\thg1\nmouse gene_id\ttoad gene_id\nmg1\ttg1\n")
        err = io.StringIO()
        with redirect_stderr(err):
            self.assertEqual(self.run_results("config.ini", "frog", "mouse", "orth/mouse.orth"), (1, ""))
        self.assertEqual(err.getvalue(), "error: orth/mouse.orth holds no block of frog\n")


if __name__ == "__main__":
    unittest.main()
