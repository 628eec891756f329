#!/usr/bin/env python3
"""Tests of simulate.py: python3 -m unittest discover -s examples/accuracy"""

import contextlib
import io
import os
import random
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simulate  # noqa: E402
from simulate import GeneNode  # noqa: E402


def gene(name, length=0.1):
    return GeneNode("leaf", length, species=name.rsplit("_", 1)[0], name=name)


def spec(*children, length=0.1):
    return GeneNode("S", length, children)


def dup(*children, length=0.1):
    return GeneNode("D", length, children)


def lost(length=0.1):
    return GeneNode("loss", length)


def parse_newick(text):
    """(children, label, length) of the root; leaves have no children."""
    pos = 0

    def node():
        nonlocal pos
        children = []
        if text[pos] == "(":
            pos += 1
            children.append(node())
            while text[pos] == ",":
                pos += 1
                children.append(node())
            if text[pos] != ")":
                raise ValueError("unclosed parenthesis at %d" % pos)
            pos += 1
        start = pos
        while text[pos] not in ",():;":
            pos += 1
        label, length = text[start:pos], None
        if text[pos] == ":":
            pos += 1
            start = pos
            while text[pos] not in ",();":
                pos += 1
            length = float(text[start:pos])
        return children, label, length

    root = node()
    if text[pos:] != ";":
        raise ValueError("text after the tree: " + text[pos:])
    return root


def gene_tree_of(parsed):
    children, label, length = parsed
    if not children:
        return gene(label, length or 0.0)
    return GeneNode(label, length or 0.0, [gene_tree_of(c) for c in children])


def leaf_names(parsed):
    children, label, _ = parsed
    return [label] if not children else [n for c in children for n in leaf_names(c)]


class Truth(unittest.TestCase):
    CASES = [
        ("speciation", spec(gene("new_1"), gene("d005_1")),
         {("d005", "d005_1", "new", "new_1")}, set()),
        ("duplication before a speciation: copies pair with their own partners only",
         dup(spec(gene("new_1"), gene("d005_1")), gene("d005_2")),
         {("d005", "d005_1", "new", "new_1")}, {("d005", "d005_1", "d005_2")}),
        ("duplication before a speciation, both copies kept in both species",
         dup(spec(gene("new_1"), gene("d005_1")), spec(gene("new_2"), gene("d005_2"))),
         {("d005", "d005_1", "new", "new_1"), ("d005", "d005_2", "new", "new_2")},
         {("d005", "d005_1", "d005_2"), ("new", "new_1", "new_2")}),
        ("duplication after a speciation: in-paralogs both orthologs of the other species' gene",
         spec(gene("d040_1"), dup(gene("new_1"), gene("new_2"))),
         {("d040", "d040_1", "new", "new_1"), ("d040", "d040_1", "new", "new_2")},
         {("new", "new_1", "new_2")}),
        ("three species, a duplication in between",
         spec(gene("d250_1"), dup(spec(gene("new_1"), gene("d005_1")), spec(gene("new_2"), gene("d005_2")))),
         {("d005", "d005_1", "new", "new_1"), ("d005", "d005_2", "new", "new_2"),
          ("d250", "d250_1", "new", "new_1"), ("d250", "d250_1", "new", "new_2"),
          ("d005", "d005_1", "d250", "d250_1"), ("d005", "d005_2", "d250", "d250_1")},
         {("d005", "d005_1", "d005_2"), ("new", "new_1", "new_2")}),
        ("a single gene", gene("new_1"), set(), set()),
    ]

    def test_pairs_labelled_by_their_last_common_ancestor(self):
        for name, tree, orthologs, paralogs in self.CASES:
            with self.subTest(name):
                o, p = simulate.label_pairs(tree)
                self.assertEqual(len(o), len(set(o)))
                self.assertEqual((set(o), set(p)), (orthologs, paralogs))

    def test_one_species_on_both_sides_of_a_speciation_is_an_error(self):
        with self.assertRaises(simulate.SimulationError):
            simulate.label_pairs(spec(gene("new_1"), gene("new_2")))


class Prune(unittest.TestCase):
    def test_lost_lineage_pruned_and_unary_node_suppressed(self):
        tree = spec(dup(gene("new_1", 0.25), lost(), length=0.5), gene("d005_1", 0.75))
        pruned = simulate.prune(tree)
        self.assertEqual(simulate.newick(pruned), "(new_1:0.750000,d005_1:0.750000)S;")
        # the original is left as it was
        self.assertEqual(tree.children[0].event, "D")

    def test_root_left_with_one_child_and_all_lost(self):
        tree = spec(dup(gene("new_1"), gene("new_2"), length=0.3), spec(lost(), lost()))
        self.assertEqual(simulate.newick(simulate.prune(tree)), "(new_1:0.100000,new_2:0.100000)D;")
        self.assertIsNone(simulate.prune(dup(lost(), spec(lost(), lost()))))

    def test_refused_leaves_pruned_like_losses(self):
        tree = spec(dup(gene("new_1"), gene("new_2")), gene("d005_1"))
        pruned = simulate.prune(tree, lambda leaf: leaf.name != "new_2")
        self.assertEqual(simulate.label_pairs(pruned), ([("d005", "d005_1", "new", "new_1")], []))

    def test_drop_short_keeps_the_truth_consistent(self):
        families = [simulate.Family(spec(gene("new_1"), gene("d005_1"))), simulate.Family(gene("new_2"))]
        proteins = {"new_1": "M" * 40, "d005_1": "M" * 29, "new_2": "A" * 12}
        kept, dropped = simulate.drop_short(families, proteins)
        self.assertEqual(dropped, 2)
        self.assertEqual([simulate.newick(f.tree) for f in kept], ["new_1;"])

    def test_identical_sequences_counted_within_a_species(self):
        families = [simulate.Family(spec(dup(gene("new_1"), gene("new_2")), gene("d005_1"))),
                    simulate.Family(dup(gene("new_3"), gene("d005_2")))]
        proteins = {"new_1": "MKV", "new_2": "MKV", "new_3": "MKV", "d005_1": "MKV", "d005_2": "MKA"}
        self.assertEqual(simulate.identical_sequences(families, proteins), {"new": 3})


class SpeciesTree(unittest.TestCase):
    def test_path_distances_and_names(self):
        tree = simulate.species_tree()
        distances = simulate.path_distances(tree, "new")
        expected = {"new": 0, "d005": 0.05, "d015": 0.15, "d040": 0.4, "d080": 0.8, "d150": 1.5, "d250": 2.5}
        self.assertEqual(sorted(distances), sorted(expected))
        for name, value in expected.items():
            self.assertAlmostEqual(distances[name], value, msg=name)
        depths = set(round(d, 9) for d in simulate.leaf_depths(tree).values())
        self.assertEqual(depths, {1.25})
        self.assertEqual(tree.length, simulate.STEM)

    def test_other_distances_and_targets_among_themselves(self):
        tree = simulate.species_tree((0.3, 0.1, 1.0), stem=0.5)
        self.assertEqual({k: round(v, 9) for k, v in simulate.path_distances(tree, "d030").items()},
                         {"d030": 0, "d010": 0.3, "new": 0.3, "d100": 1.0})
        for bad in ((0.1, 0.1), (0.0, 0.2)):
            with self.subTest(bad), self.assertRaises(simulate.SimulationError):
                simulate.species_tree(bad)


class BirthDeath(unittest.TestCase):
    SETTING = {"duplication": 0.6, "loss": 0.3, "birth": 0.1}

    def trees(self, seed, families=30, setting=None):
        root = simulate.species_tree()
        return simulate.simulate_families(root, setting or self.SETTING, families, random.Random(seed))

    def test_same_seed_same_trees(self):
        def text(trees):
            return [simulate.newick(t) if t.children else t.event for t in trees]
        self.assertEqual(text(self.trees(5)), text(self.trees(5)))
        self.assertNotEqual(text(self.trees(5)), text(self.trees(6)))

    def test_without_duplications_and_losses_gene_trees_are_clades_of_the_species_tree(self):
        root = simulate.species_tree()
        clades = {}
        for node in simulate.species_nodes(root):
            clades[frozenset(simulate.leaf_depths(node))] = node.name
        trees = self.trees(3, families=5, setting={"duplication": 0.0, "loss": 0.0, "birth": 2.0})
        born = trees[5:]
        self.assertGreater(len(born), 5)
        for tree in trees[:5]:
            self.assertEqual(sorted(leaf.species for leaf in simulate.leaves(tree)), sorted(simulate.leaf_depths(root)))
            self.assertEqual(set(simulate.count_events(tree)), {"S", "leaf"})
        for tree in born:
            species = [leaf.species for leaf in simulate.leaves(tree)]
            self.assertEqual(len(species), len(set(species)))
            self.assertIn(frozenset(species), clades)
        self.assertGreater(len({frozenset(leaf.species for leaf in simulate.leaves(t)) for t in born}), 2)
        # a family born below the root lacks the species outside its clade
        self.assertTrue(any(len(list(simulate.leaves(t))) < 7 for t in born))

    def test_genes_per_species_follow_the_rates(self):
        # Linear birth-death from one lineage over the time t from the stem's
        # top to a leaf: mean genes exp((lambda - mu) t).
        trees = self.trees(11, families=2000, setting=dict(self.SETTING, birth=0.0))
        genes = sum(1 for t in trees for leaf in simulate.leaves(t) if leaf.event == "leaf")
        t = simulate.STEM + 1.25
        expected = 2.718281828 ** ((0.6 - 0.3) * t)
        self.assertAlmostEqual(genes / 2000 / 7, expected, delta=0.15)
        events = {}
        for tree in trees:
            simulate.count_events(tree, events)
        self.assertGreater(events["loss"], 0)
        self.assertGreater(events["D"], events["loss"])

    def test_born_families_per_branch_length(self):
        root = simulate.species_tree()
        points = simulate.birth_points(root, 40.0, random.Random(2))
        total = sum(node.length for node in simulate.species_nodes(root)[1:])
        self.assertAlmostEqual(len(points) / total, 40.0, delta=8.0)
        self.assertTrue(all(node is not root and 0 <= offset < node.length for node, offset in points))


class Families(unittest.TestCase):
    def test_named_genes_rates_and_root_lengths(self):
        setting = dict(simulate.SETTINGS["eukaryote"])
        families, counts = simulate.make_families(setting, 20, 4)
        names = [leaf.name for f in families for leaf in simulate.leaves(f.tree)]
        self.assertEqual(len(names), len(set(names)))
        for leaf in (leaf for f in families for leaf in simulate.leaves(f.tree)):
            self.assertRegex(leaf.name, r"^%s_\d{5}$" % leaf.species)
        self.assertEqual([f.id for f in families], ["f%05d" % i for i in range(1, len(families) + 1)])
        self.assertEqual(counts["families_simulated"] - counts["families_without_genes"], len(families))
        self.assertTrue(all(f.rate > 0 and f.root_length >= simulate.MIN_ROOT_LENGTH for f in families))
        self.assertGreater(len({f.root_length for f in families}), 1)


class Newick(unittest.TestCase):
    def test_parseable_with_the_genes_as_leaves(self):
        tree = spec(dup(gene("new_1", 0.2), gene("new_2", 1e-7), length=0.05), gene("d250_1", 1.25))
        text = simulate.newick(tree)
        self.assertNotIn("e-", text)
        parsed = parse_newick(text)
        self.assertEqual(sorted(leaf_names(parsed)), ["d250_1", "new_1", "new_2"])
        self.assertEqual(parsed[1], "S")
        self.assertEqual(parsed[0][0][1:], ("D", 0.05))
        self.assertEqual(simulate.label_pairs(gene_tree_of(parsed)), simulate.label_pairs(tree))
        plain = parse_newick(simulate.newick(tree, scale=2.0, events=False))
        self.assertEqual((plain[0][0][1], plain[0][0][2], plain[0][1][2]), ("", 0.1, 2.5))

    def test_indelible_trees_carry_the_family_rate_and_no_labels(self):
        family = simulate.Family(spec(gene("new_1", 0.25), gene("d005_1", 0.5)))
        family.rate = 2.0
        self.assertEqual(simulate.indelible_tree(family), "(new_1:0.500000,d005_1:1.000000);")
        # INDELible refuses a tree of one leaf: a spare sister is added
        single = simulate.Family(gene("new_7"))
        self.assertEqual(sorted(leaf_names(parse_newick(simulate.indelible_tree(single)))), ["new_7", "spare"])


@unittest.skipIf(shutil.which("indelible") is None,
                 "indelible is not installed (scripts/deps.sh indelible as root)")
class WithIndelible(unittest.TestCase):
    def run_once(self, out):
        stdout, stderr = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(stdout), contextlib.redirect_stderr(stderr):
            rc = simulate.main(["--setting", "eukaryote", "--seed", "3", "--families", "3", "--out", out])
        self.assertEqual(rc, 0, stderr.getvalue())
        return stdout.getvalue()

    def test_proteomes_match_the_truth_and_runs_repeat(self):
        with tempfile.TemporaryDirectory() as tmp:
            a, b = os.path.join(tmp, "a"), os.path.join(tmp, "b")
            self.run_once(a)
            self.run_once(b)
            self.assertEqual(files_of(a), files_of(b))
            self.assertEqual(sorted(os.listdir(a)),
                             ["gene_trees.nwk", "proteomes", "simulation.json", "species.tsv", "truth"])
            with open(os.path.join(a, "species.tsv")) as f:
                self.assertEqual(f.read(), "species\trole\tdistance\nnew\tadded\t0\nd005\ttarget\t0.05\n"
                                 "d015\ttarget\t0.15\nd040\ttarget\t0.4\nd080\ttarget\t0.8\n"
                                 "d150\ttarget\t1.5\nd250\ttarget\t2.5\n")
            proteins = read_proteomes(self, os.path.join(a, "proteomes"))
            trees = read_trees(os.path.join(a, "gene_trees.nwk"))
            tree_genes = [name for parsed in trees for name in leaf_names(parsed)]
            self.assertEqual(sorted(tree_genes), sorted(proteins))
            for sequence in proteins.values():
                self.assertGreaterEqual(len(sequence), simulate.MIN_PROTEIN_LENGTH)
                self.assertRegex(sequence, r"^[ACDEFGHIKLMNPQRSTVWY]+$")
            orthologs, paralogs = read_truth(os.path.join(a, "truth"))
            self.assertTrue(orthologs and paralogs)
            truth_genes = {row[1] for row in orthologs} | {row[3] for row in orthologs} | \
                {g for row in paralogs for g in row[1:]}
            self.assertLessEqual(truth_genes, set(proteins))
            # the tables are the labelling of the trees written beside them
            expected_o, expected_p = set(), set()
            for parsed in trees:
                o, p = simulate.label_pairs(gene_tree_of(parsed))
                expected_o.update(o)
                expected_p.update(p)
            self.assertEqual((set(orthologs), set(paralogs)), (expected_o, expected_p))


def files_of(folder):
    out = {}
    for base, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(base, name), "rb") as f:
                out[os.path.relpath(os.path.join(base, name), folder)] = f.read()
    return out


def read_proteomes(test, folder):
    proteins = {}
    for name in sorted(os.listdir(folder)):
        species = name[:-len(".faa")]
        with open(os.path.join(folder, name)) as f:
            lines = f.read().splitlines()
        test.assertTrue(all(len(line) <= simulate.LINE_WIDTH for line in lines if not line.startswith(">")))
        for gene_id, sequence in simulate.read_fasta(lines):
            test.assertRegex(gene_id, r"^%s_\d{5}$" % re.escape(species))
            test.assertNotIn(gene_id, proteins)
            proteins[gene_id] = sequence
    return proteins


def read_trees(path):
    with open(path) as f:
        return [parse_newick(line.rstrip("\n").split("\t")[1]) for line in f]


def read_truth(folder):
    tables = []
    for name, header in (("orthologs.tsv", "species_a\tgene_a\tspecies_b\tgene_b"),
                         ("paralogs.tsv", "species\tgene_a\tgene_b")):
        with open(os.path.join(folder, name)) as f:
            lines = f.read().splitlines()
        if lines[0] != header:
            raise AssertionError(name + ": header " + lines[0])
        tables.append([tuple(line.split("\t")) for line in lines[1:]])
    return tables


if __name__ == "__main__":
    unittest.main()
