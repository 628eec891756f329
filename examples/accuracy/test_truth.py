"""Scoring against the simulation's truth."""

import os
import tempfile
import unittest

import truth


def write(folder, name, text):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


class Scoring(unittest.TestCase):
    def test_measure(self):
        cases = [
            ("half right, half found", {1, 2}, {2, 3}, (2, 2, 1, 0.5, 0.5, 0.5)),
            ("nothing found", set(), {1}, (0, 1, 0, None, 0.0, 0.0)),
            ("nothing to find", {1}, set(), (1, 0, 0, 0.0, None, 0.0)),
            ("all", {1, 2}, {1, 2}, (2, 2, 2, 1.0, 1.0, 1.0)),
        ]
        for name, found, true, expected in cases:
            with self.subTest(name):
                self.assertEqual(truth.measure(found, true), expected)

    def test_reciprocal_best_hits(self):
        # a-x reciprocal; b's best is x, but x's best is a; c ties y and z,
        # and only y has c for its best.
        forward = [("gene-a", "gene-x", 90), ("gene-b", "gene-x", 80), ("gene-b", "gene-y", 10),
                   ("gene-c", "gene-y", 50), ("gene-c", "gene-z", 50)]
        backward = [("gene-x", "gene-a", 88), ("gene-x", "gene-b", 85), ("gene-y", "gene-c", 50),
                    ("gene-z", "gene-c", 40), ("gene-z", "gene-b", 45)]
        self.assertEqual(truth.reciprocal_best_hits(forward, backward), {("x", "a"), ("y", "c")})

    def test_truth_and_tables(self):
        with tempfile.TemporaryDirectory() as folder:
            sim = os.path.join(folder, "sim")
            write(sim, "species.tsv", "species\trole\tdistance\nnew\tadded\t0\nd005\ttarget\t0.05\n")
            write(sim, "truth/orthologs.tsv", "species_a\tgene_a\tspecies_b\tgene_b\n"
                  "d005\td1\tnew\tn1\nd005\td1\tnew\tn2\nd005\td1\td040\tq\n")
            write(sim, "truth/paralogs.tsv", "species\tgene_a\tgene_b\nnew\tn1\tn2\nd005\td1\td2\n")
            added, distances = truth.read_species(sim)
            orthologs, paralogs = truth.read_truth(sim, added)
            self.assertEqual((added, distances), ("new", {"d005": 0.05}))
            self.assertEqual(dict(orthologs), {"d005": {("d1", "n1"), ("d1", "n2")}})
            self.assertEqual(paralogs, {frozenset(("n1", "n2"))})
            table = write(folder, "d005.orth", "d005 gene_id\tother gene_id\ngene-d1\tgene-o\n"
                          "d005 gene_id\tnew gene_id\ngene-d1\tgene-n1\ngene-d2\tgene-n3\n")
            self.assertEqual(truth.table_pairs(table, "new", "d005"), {("d1", "n1"), ("d2", "n3")})
            para = write(folder, "new.para", "gene-n1\tgene-n2\ngene-n2\tgene-n1\n")
            self.assertEqual(truth.paralog_pairs(para), {frozenset(("n1", "n2"))})

    def test_errors_sorted_by_kind(self):
        family_of = {"x1": "f1", "n1": "f1", "n2": "f1", "x2": "f2", "n3": "f3"}
        found = {("x1", "n1"), ("x1", "n2"), ("x2", "n3")}
        true = {("x1", "n1"), ("x2", "n4"), ("x2", "n5"), ("x2", "n6")}
        # n4 was removed as a copy; x2-n5 has a hit; x2-n6 none.
        counts = truth.sort_errors(found, true, family_of, {"n4"}, {("x2", "n5"), ("x1", "n2")})
        self.assertEqual(counts, (1, 1, 1, 1, 1))

    def test_families_and_copies(self):
        with tempfile.TemporaryDirectory() as folder:
            write(folder, "gene_trees.nwk", "fam1\t((new_1:0.1,d005_2:0.1)S:0.2,new_3:0.3)D;\nfam2\td005_9;\n")
            self.assertEqual(truth.families(folder), {"new_1": "fam1", "d005_2": "fam1", "new_3": "fam1",
                                                        "d005_9": "fam2"})
            write(folder, "dup/new.tsv", "new_1\t2\tnew_7\tnew_8\n")
            self.assertEqual(truth.copies(os.path.join(folder, "dup")), {"new_7", "new_8"})

    def test_proteinortho_groups(self):
        with tempfile.TemporaryDirectory() as folder:
            groups = write(folder, "po.proteinortho.tsv",
                           "# Species\tGenes\tAlg.-Conn.\tnew.faa\td005.faa\n"
                           "2\t3\t1\tn1,n2\td1\n2\t2\t1\tn3\t*\n")
            self.assertEqual(truth.proteinortho_pairs(groups, "new", "d005"), {("d1", "n1"), ("d1", "n2")})
            self.assertEqual(truth.proteinortho_paralogs([groups], "new"), {frozenset(("n1", "n2"))})


if __name__ == "__main__":
    unittest.main()
