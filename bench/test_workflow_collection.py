"""Unit tests of the synthetic collection maker of the workflow's benchmark.

  cd bench && /usr/bin/python3 -m unittest test_workflow_collection
"""

import os
import sys
import tempfile
import unittest

import numpy as np
import yaml

import workflow_collection as wc

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "workflow", "scripts"))
import checks  # noqa: E402
from formats import Config, read_gene_info, read_score_lines, read_species_list  # noqa: E402


def small_genes(rng, count=30):
    return wc.root_genes(count, rng)


class TreeTest(unittest.TestCase):
    def test_every_leaf_at_depth(self):
        for leaves in (1, 2, 7, 60):
            parent, length, tips = wc.yule_tree(leaves, 0.5, np.random.default_rng(leaves))
            self.assertEqual(len(tips), leaves)
            self.assertEqual(len(parent), 2 * leaves - 1)
            for tip in tips:
                height, node = 0.0, tip
                while node != -1:
                    height += length[node]
                    node = parent[node]
                self.assertAlmostEqual(height, 0.5)


class GenesTest(unittest.TestCase):
    def test_gather_copies_each_gene(self):
        rng = np.random.default_rng(3)
        genes = small_genes(rng)
        picks = np.array([5, 0, 5, 29])
        out = wc.gather(genes, picks)
        for i, g in enumerate(picks):
            self.assertTrue(np.array_equal(out.sequence(i), genes.sequence(g)))
        self.assertEqual(out.family.tolist(), [5, 0, 5, 29])
        out.residues[:] = 0  # a copy: the parent's genes stay
        self.assertTrue(genes.residues.any())

    def test_branch_changes_sites_and_copies(self):
        rng = np.random.default_rng(4)
        genes = small_genes(rng, 400)
        same = wc.along_branch(genes, 0.0, 1.0, 1.0, rng)
        self.assertTrue(np.array_equal(same.residues, genes.residues))
        # Without duplication and loss the genes keep their order, so sites
        # can be compared: a change redraws the residue by frequency and
        # so keeps it now and then.
        out = wc.along_branch(genes, 0.3, 0.0, 0.0, rng)
        changed = np.mean(out.residues != genes.residues)
        expected = (1 - np.exp(-0.3)) * (1 - np.sum(wc.FREQ ** 2))
        self.assertAlmostEqual(changed, expected, delta=0.01)
        # Balanced duplication and loss keep the gene count about even.
        counts = [len(wc.along_branch(genes, 0.5, 1.0, 1.0, rng)) for _ in range(20)]
        self.assertAlmostEqual(np.mean(counts) / len(genes), 1.0, delta=0.05)


class OrthologPairsTest(unittest.TestCase):
    def test_every_pair_of_one_family(self):
        rng = np.random.default_rng(5)
        for a_size, b_size in ((40, 35), (1, 0), (0, 3)):
            a = rng.integers(0, 12, a_size)
            b = rng.integers(0, 12, b_size)
            mine, theirs = wc.ortholog_pairs(a, b)
            expected = sorted((i, j) for i in range(a_size) for j in range(b_size) if a[i] == b[j])
            self.assertEqual(sorted(zip(mine.tolist(), theirs.tolist())), expected)


class FilesTest(unittest.TestCase):
    """A small collection as the workflow reads it."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.folder = cls.tmp.name
        with open(os.devnull, "w") as quiet:
            stderr, sys.stderr = sys.stderr, quiet
            try:
                wc.main([cls.folder, "--species", "4", "--add", "2", "--proteins", "60", "--seed", "2"])
            finally:
                sys.stderr = stderr
        cls.coll = os.path.join(cls.folder, "collection")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_lists_info_and_self_matrices(self):
        config = Config(os.path.join(self.coll, "config.ini"))
        self.assertEqual(config.active_species(), ["sp0001", "sp0002", "sp0003", "sp0004"])
        listed = dict(read_species_list(os.path.join(self.coll, "species.txt")))
        seen = set()
        for sp in config.active_species():
            fasta = os.path.join(self.coll, "proteins", listed[sp])
            with open(fasta) as f:
                proteins = [line[1:].strip() for line in f if line.startswith(">")]
            info = read_gene_info(os.path.join(self.coll, config.path("I", sp)), "protein_id", "gene_id")
            self.assertFalse(info.duplicates)
            self.assertEqual([p for p in info.ids if "p" in p[len(sp):]], proteins)
            self.assertFalse(seen & set(info.ids), "identifiers shared between species")
            seen |= set(info.ids)
            # Every protein's first line is its self hit, the best of its query.
            lines = list(read_score_lines(os.path.join(self.coll, config.path("A", sp, sp))))
            first = {}
            for line in lines:
                self.assertIsNone(line.error)
                first.setdefault(line.query, line)
                self.assertLessEqual(line.score, first[line.query].score)
                self.assertLessEqual(line.evalue, wc.EVALUE_CUTOFF)
            self.assertEqual(sorted(first), sorted(proteins))
            self.assertTrue(all(line.query == line.subject for line in first.values()))
            queries = [line.query for line in lines]
            runs = [q for i, q in enumerate(queries) if i == 0 or queries[i - 1] != q]
            self.assertEqual(len(runs), len(set(queries)), "a query's lines are not together")

    def test_configuration(self):
        with open(os.path.join(self.folder, "workflow.yaml")) as f:
            config = yaml.safe_load(f)
        with open(os.path.join(ROOT, "workflow", "schemas", "config.schema.yaml")) as f:
            self.assertEqual(checks.schema_problems(config, yaml.safe_load(f)), [])
        self.assertEqual([e["name"] for e in config["add"]], ["add01", "add02"])
        for entry in config["add"]:
            self.assertEqual(entry["targets"], ["sp0001", "sp0002", "sp0003", "sp0004"])
            self.assertTrue(os.path.isfile(entry["proteome"]) and os.path.isfile(entry["annotation"]))
        text = wc.workflow_yaml("/x", ["sp0001"], ["add01"], True, 2, {})
        self.assertEqual(yaml.safe_load(text)["add"][0]["targets"], "all")


if __name__ == "__main__":
    unittest.main()
