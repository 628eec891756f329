"""Several query species against one database in one search."""

import gzip
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from contextlib import redirect_stderr

import batch
import scores

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


class Parts(unittest.TestCase):
    def test_groups_by_mode_in_query_order(self):
        with tempfile.TemporaryDirectory() as tmp:
            plan = write(os.path.join(tmp, "plan.tsv"), "target\tmode\treason\tmeasure\thits\tsampled\n"
                         "b\tfast\tclose\t0.9\t0.9\t300\n")
            found = batch.groups([("a", "a.faa", "very-sensitive"), ("b", "b.faa", plan),
                                  ("c", "c.faa", "very-sensitive")])
        self.assertEqual(found, {"very-sensitive": [("a", "a.faa"), ("c", "c.faa")], "fast": [("b", "b.faa")]})

    def test_split(self):
        lines = ["p1\tx\t50\t1e-10\n", "q1\tx\t40\t1e-9\n", "p2\ty\t30\t1e-8\n"]
        self.assertEqual(batch.split_lines(lines, {"p1": "a", "p2": "a", "q1": "b"}),
                         {"a": [lines[0], lines[2]], "b": [lines[1]]})
        with self.assertRaisesRegex(ValueError, "a query it was not given: q1"):
            batch.split_lines(lines, {"p1": "a", "p2": "a"})

    def test_a_file_per_query_species(self):
        # A fake DIAMOND writes a line for each query protein; a species
        # without hits gets an empty file, and a folder left behind by a
        # stopped run is replaced.
        fake = "import sys; a = sys.argv; q = open(a[a.index('--query') + 1]).read().split('>')[1:]; " \
               "open(a[a.index('--out') + 1], 'w').writelines(p.split()[0] + '\\tx\\t50\\t1e-9\\n' " \
               "for p in q if not p.startswith('n'))"
        with tempfile.TemporaryDirectory() as tmp:
            a = write(os.path.join(tmp, "a.faa"), ">p1\nMK\n>p2\nMV\n")
            b = write(os.path.join(tmp, "b.faa"), ">q1\nMK\n")
            c = write(os.path.join(tmp, "c.faa"), ">n1\nMK\n")
            out = os.path.join(tmp, "batch", "s")
            os.makedirs(os.path.join(out + ".tmp", "stale"))
            with redirect_stderr(io.StringIO()):
                code = batch.main(["run", out, "--query", "a", a, "fast", "--query", "b", b, "very-sensitive",
                                   "--query", "c", c, "fast", "--", sys.executable, "-c", fake])
            self.assertEqual(code, 0)
            found = {}
            for name in sorted(os.listdir(out)):
                with open(os.path.join(out, name)) as f:
                    found[name] = f.read()
            self.assertEqual(found, {"a.m8": "p1\tx\t50\t1e-9\np2\tx\t50\t1e-9\n", "b.m8": "q1\tx\t50\t1e-9\n",
                                     "c.m8": ""})
            self.assertFalse(os.path.exists(out + ".tmp"))

    def test_a_protein_of_two_queries_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            a = write(os.path.join(tmp, "a.faa"), ">p1\nMK\n")
            b = write(os.path.join(tmp, "b.faa"), ">p1\nMV\n")
            err = io.StringIO()
            with redirect_stderr(err):
                code = batch.main(["run", os.path.join(tmp, "out"), "--query", "a", a, "fast",
                                   "--query", "b", b, "fast", "--", "false"])
            self.assertEqual(code, 1)
            self.assertIn("p1 is a protein of both a and b", err.getvalue())


def head_fasta(source, target, proteins):
    """The first proteins of a gzip FASTA file."""
    kept, seen = [], 0
    with gzip.open(source, "rt") as f:
        for line in f:
            if line.startswith(">"):
                seen += 1
                if seen > proteins:
                    break
            kept.append(line)
    write(target, "".join(kept))


@unittest.skipUnless(shutil.which("diamond"), "DIAMOND is not installed")
class RealCase(unittest.TestCase):
    """Two query proteomes (another strain, another phylum) against one
    database, each in its own mode: the score matrices of the batched search
    are those of a search per pair."""

    def test_batched_matrices_equal_per_pair_ones(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = lambda name: os.path.join(tmp, name)
            head_fasta(os.path.join(EXAMPLES, "proteomes", "hpylori_g94.faa.gz"), path("s.faa"), 600)
            head_fasta(os.path.join(EXAMPLES, "collection", "proteins", "hpylori_f32.faa.gz"), path("f32.faa"), 400)
            head_fasta(os.path.join(EXAMPLES, "collection", "proteins", "saureus_n315.faa.gz"), path("n315.faa"), 400)
            subprocess.run(["diamond", "makedb", "--quiet", "--in", path("s.faa"), "--db", path("s")], check=True)
            common = ["--evalue", "1e-5", "--max-target-seqs", "500", "--outfmt", "6", "qseqid", "sseqid",
                      "bitscore", "evalue", "--threads", "2", "--quiet"]
            plan = write(path("plan.tsv"), "target\tmode\treason\tmeasure\thits\tsampled\n"
                         "n315\tvery-sensitive\tfar\t0.3\t0.2\t300\n")
            err = io.StringIO()
            with redirect_stderr(err):
                code = batch.main(["run", path("all"), "--query", "f32", path("f32.faa"), "fast",
                                   "--query", "n315", path("n315.faa"), plan, "--",
                                   "diamond", "blastp", "--db", path("s.dmnd")] + common)
            self.assertEqual(code, 0)
            self.assertEqual(err.getvalue(), "search mode fast: f32\nsearch mode very-sensitive: n315\n")
            for name, mode in (("f32", "fast"), ("n315", "very-sensitive")):
                with self.subTest(name):
                    subprocess.run(["diamond", "blastp", "--query", path(f"{name}.faa"), "--db", path("s.dmnd"),
                                    "--out", path(f"{name}.own.m8"), f"--{mode}"] + common, check=True)
                    for m8 in (f"{name}.own.m8", os.path.join("all", f"{name}.m8")):
                        with redirect_stderr(io.StringIO()):
                            self.assertEqual(scores.main([path(m8), path(m8 + ".tab")]), 0)
                    with open(path(f"{name}.own.m8.tab")) as own, open(path(f"all/{name}.m8.tab")) as part:
                        own_text = own.read()
                        self.assertGreater(own_text.count("\n"), 100)
                        self.assertEqual(part.read(), own_text)


if __name__ == "__main__":
    unittest.main()
