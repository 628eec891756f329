#!/usr/bin/env python3
"""Tests of compare.py: python3 -m unittest discover -s examples/accuracy"""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402

GENES = {"src": {"s1": "gs1", "s2": "gs2", "s3": "gs3", "gs1": "gs1", "gs2": "gs2", "gs3": "gs3"},
         "tgt": {"t1": "gt1", "t2": "gt2", "t1b": "gt1", "gt1": "gt1", "gt2": "gt2"}}


class AddedPairs(unittest.TestCase):
    CASES = [
        ("one block after the table's own rows",
         "gt1\tgx\ntgt gene_id\tsrc gene_id\ngt1\tgs1\ngt2\tgs2\n",
         {("gt1", "gs1"), ("gt2", "gs2")}),
        ("block of another species ends ours",
         "tgt gene_id\tsrc gene_id\ngt1\tgs1\ntgt gene_id\tother gene_id\ngt2\tgo1\n",
         {("gt1", "gs1")}),
        ("two runs: blocks joined, repeated pairs once",
         "tgt gene_id\tsrc gene_id\ngt1\tgs1\ntgt gene_id\tsrc gene_id\ngt1\tgs1\ngt2\tgs2\n",
         {("gt1", "gs1"), ("gt2", "gs2")}),
        ("empty block, further fields and CR LF",
         "tgt gene_id\tsrc gene_id\r\ngt1\tgs1\tx\r\n", {("gt1", "gs1")}),
        ("header only", "tgt gene_id\tsrc gene_id\n", set()),
    ]

    def test_cases(self):
        for name, text, expected in self.CASES:
            with self.subTest(name):
                pairs = compare.read_added_pairs(io.StringIO(text), "src", "tgt", "gene_id")
                self.assertEqual(pairs, expected)

    def test_no_block_is_an_error(self):
        # Reversed species or another gene column are not our block.
        for text in ("gt1\tgs1\n", "src gene_id\ttgt gene_id\ngs1\tgt1\n", "tgt gene\tsrc gene\ngt1\tgs1\n"):
            with self.subTest(text), self.assertRaises(compare.CompareError):
                compare.read_added_pairs(io.StringIO(text), "src", "tgt", "gene_id")


PO_TABLE = (
    "# Species\tGenes\tAlg.-Conn.\tsrc.faa\ttgt.faa.gz\tthird.fasta\n"
    "2\t4\t0.5\ts1,s2\tt1,t2\t*\n"     # two against two: four pairs
    "2\t2\t1\ts3\t*\tx1\n"             # no target protein: no pair
    "1\t2\t1\t*\tt1b\tx2\n"            # no source protein: no pair
)


class Groups(unittest.TestCase):
    def test_many_to_many_group_becomes_every_cross_pair(self):
        groups = compare.read_groups(io.StringIO(PO_TABLE))
        self.assertEqual(groups[0], {"src": ["s1", "s2"], "tgt": ["t1", "t2"]})
        pairs = compare.group_pairs(groups, "src", "tgt", GENES)
        self.assertEqual(pairs, {("gt1", "gs1"), ("gt1", "gs2"), ("gt2", "gs1"), ("gt2", "gs2")})

    def test_proteins_of_one_gene_give_one_pair(self):
        groups = [{"src": ["s1"], "tgt": ["t1", "t1b"]}]
        self.assertEqual(compare.group_pairs(groups, "src", "tgt", GENES), {("gt1", "gs1")})

    def test_protein_without_gene_is_an_error(self):
        with self.assertRaisesRegex(compare.CompareError, "s9"):
            compare.group_pairs([{"src": ["s9"], "tgt": ["t1"]}], "src", "tgt", GENES)

    def test_table_without_header_is_an_error(self):
        with self.assertRaises(compare.CompareError):
            compare.read_groups(io.StringIO("2\t2\t1\ts1\tt1\n"))

    def test_column_names(self):
        for column, species in [("src.faa", "src"), ("a.b.fasta.gz", "a.b"), ("plain", "plain"), ("x.fa", "x")]:
            with self.subTest(column):
                self.assertEqual(compare.species_of_column(column), species)


PO_GRAPH = (
    "# file_a\tfile_b\n"
    "# a\tb\tevalue_ab\tbitscore_ab\tevalue_ba\tbitscore_ba\n"
    "# src.faa\ttgt.faa\n"
    "# 1e-50\t200\t1e-50\t200\n"
    "s1\tt1\t0.0\t500\t0.0\t500\n"
    "# tgt.faa\tsrc.faa\n"
    "t2\ts2\t0.0\t400\t0.0\t400\n"
    "# src.faa\tthird.faa\n"
    "s3\tx1\t0.0\t300\t0.0\t300\n"
)


class Graph(unittest.TestCase):
    def test_edges_of_both_orientations(self):
        edges = compare.read_graph(io.StringIO(PO_GRAPH))
        self.assertEqual(edges[("src", "third")], [("s3", "x1")])
        self.assertEqual(compare.graph_pairs(edges, "src", "tgt", GENES), {("gt1", "gs1"), ("gt2", "gs2")})

    def test_edge_before_any_pair_is_an_error(self):
        with self.assertRaises(compare.CompareError):
            compare.read_graph(io.StringIO("s1\tt1\t0.0\t500\n"))


class Measure(unittest.TestCase):
    CASES = [
        # found, reference, (shared pairs, precision, recall, shared genes)
        ("equal", {("t1", "s1")}, {("t1", "s1")}, (1, 1.0, 1.0, 1)),
        ("half right, all found", {("t1", "s1"), ("t2", "s1")}, {("t1", "s1")}, (1, 0.5, 1.0, 1)),
        ("gene right, partner wrong", {("t2", "s1")}, {("t1", "s1"), ("t3", "s2")}, (0, 0.0, 0.0, 1)),
        ("nothing found", set(), {("t1", "s1")}, (0, None, 0.0, 0)),
        ("empty reference", {("t1", "s1")}, set(), (0, 0.0, None, 0)),
    ]

    def test_cases(self):
        for name, found, reference, (shared, precision, recall, genes) in self.CASES:
            with self.subTest(name):
                m = compare.measure(found, reference)
                self.assertEqual((m["shared_pairs"], m["precision"], m["recall"], m["shared_genes"]),
                                 (shared, precision, recall, genes))
                self.assertEqual((m["pairs"], m["reference_pairs"]), (len(found), len(reference)))

    def test_missing_figures_print_as_dash(self):
        row = dict(source="s", target="t", reference="r", **compare.measure(set(), {("t1", "s1")}))
        self.assertEqual(compare.format_row(row), "s\tt\tr\t0\t1\t0\t-\t0.000\t0\t1\t0\t0\t1\t0")

    DISAGREEMENTS = [
        # found, reference, copies, (extra_multi, missed_unpaired, missed_copies)
        ("one-to-one, wrong partner", {("t2", "s1")}, {("t1", "s1")}, set(), (0, 0, 0)),
        ("source gene with two partners, one extra", {("t1", "s1"), ("t2", "s1")}, {("t1", "s1")}, set(),
         (1, 0, 0)),
        ("target gene with two partners, both extra", {("t1", "s1"), ("t1", "s2")}, set(), set(), (2, 0, 0)),
        ("source gene without partner; target gene a copy", {("t1", "s1")}, {("t1", "s1"), ("t9", "s2")},
         {"t9"}, (0, 1, 1)),
        ("shared pairs are no disagreement", {("t1", "s1"), ("t2", "s1")}, {("t1", "s1"), ("t2", "s1")},
         {"t1", "s1"}, (0, 0, 0)),
    ]

    def test_disagreements(self):
        for name, found, reference, copies, expected in self.DISAGREEMENTS:
            with self.subTest(name):
                m = compare.measure(found, reference, copies)
                self.assertEqual((m["extra_multi"], m["missed_unpaired"], m["missed_copies"]), expected)

    def test_copies_are_the_removed_proteins_genes(self):
        with tempfile.NamedTemporaryFile("w", suffix=".tsv") as f:
            f.write("s1\t2\ts2\ts3\nt1\t1\tt1b\n")
            f.flush()
            self.assertEqual(compare.read_copies(f.name, {**GENES["src"], **GENES["tgt"]}), {"gs2", "gs3", "gt1"})


class Command(unittest.TestCase):
    """The whole command on a small collection."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        d = self.tmp.name
        files = {
            "config.ini": "[data]\nI\tinfo/*.txt\nO\torth/*.orth\n[fields]\nprotein_id\ngene_id\n",
            "info/src.txt": "protein_id\tgene_id\ns1\tgs1\ns2\tgs2\n",
            "info/tgt.txt": "gene_id\tprotein_id\ngt1\tt1\ngt2\tt2\n",
            "orth/tgt.orth": "gt1\tgx\ntgt gene_id\tsrc gene_id\ngt1\tgs1\ngt1\tgs2\n",
            "orth/w.orth": "tgt gene_id\tsrc gene_id\ngt2\tgs2\n",
            "po.tsv": "# Species\tGenes\tAlg.-Conn.\tsrc.faa\ttgt.faa\n2\t2\t1\ts1\tt1\n2\t2\t1\ts2\tt2\n",
        }
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(d, name)), exist_ok=True)
            with open(os.path.join(d, name), "w") as f:
                f.write(text)

    def tearDown(self):
        self.tmp.cleanup()

    def run_main(self, *pairs):
        out, err = io.StringIO(), io.StringIO()
        d = self.tmp.name
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = compare.main(["--collection", d, "--proteinortho", os.path.join(d, "po.tsv"), *pairs])
        return code, out.getvalue().splitlines(), err.getvalue()

    def test_rows_from_the_table_and_from_a_separate_file(self):
        code, lines, _ = self.run_main("src:tgt", "src:tgt:" + os.path.join(self.tmp.name, "orth/w.orth"))
        self.assertEqual(code, 0)
        self.assertEqual(lines[0].split("\t"), compare.COLUMNS)
        self.assertEqual(lines[1], "src\ttgt\tproteinortho_groups\t2\t2\t1\t0.500\t0.500\t2\t2\t2\t1\t0\t0")
        self.assertEqual(lines[2], "src\ttgt\tproteinortho_groups\t1\t2\t1\t1.000\t0.500\t1\t2\t1\t0\t1\t0")

    def test_failures_exit_1_with_a_message(self):
        plain_table = os.path.join(self.tmp.name, "info/src.txt")
        for pairs, message in [(["src"], "SOURCE:TARGET"), (["src:tgt:" + plain_table], "no block"),
                               (["src:nope"], "nope.txt")]:
            with self.subTest(pairs):
                code, _, err = self.run_main(*pairs)
                self.assertEqual(code, 1)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
