"""The checks before the first job, on plain data."""

import os
import tempfile
import unittest

import yaml

import checks
import geneinfo

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "schemas", "config.schema.yaml")


class Checks(unittest.TestCase):
    def test_yaml_file(self):
        cases = [
            ("good", "collection: c\nadd: []\n", None),
            ("empty", "", None),
            ("indentation", "add:\n  - name: a\n   targets: [b]\n",
             "F, line 3, column 4: expected <block end>, but found '<block mapping start>'"),
            ("tab", "add:\n\t- name: a\n",
             "F, line 2, column 1: found character '\\t' that cannot start any token"),
            ("not a mapping", "- a\n- b\n", "F: the configuration must be a mapping of keys (collection:, add:, ...)"),
        ]
        for name, text, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "c.yaml")
                with open(path, "w") as f:
                    f.write(text)
                problem = checks.yaml_problem(path)
                self.assertEqual(problem.replace(path, "F") if problem else None, expected)
        self.assertEqual(checks.yaml_problem("/nonexistent/c.yaml"), "/nonexistent/c.yaml: No such file or directory")

    def test_schema(self):
        with open(SCHEMA) as f:
            schema = yaml.safe_load(f)
        good = {"collection": "c", "add": [{"name": "a", "proteome": "a.faa", "targets": "b"}]}
        cases = [
            ("good", good, []),
            ("typo and wrong type", {**good, "threads": "2", "apend": False},
             ["the configuration: unknown key apend", "threads: '2' is not of type 'integer'"]),
            ("species entry", {**good, "add": [{"name": "a b", "proteome": "a.faa", "targets": []}]},
             ["add[0].name: 'a b' does not match '^[A-Za-z0-9][A-Za-z0-9_.-]*$'",
              "add[0].targets: must be a species name or a list of them"]),
            ("search mode", {**good, "search": {"sensitivity": "fastest"}},
             ["search.sensitivity: 'fastest' is not one of ['fast', 'mid-sensitive', 'sensitive', "
              "'more-sensitive', 'very-sensitive', 'ultra-sensitive']"]),
            ("resources of a rule that does not exist", {**good, "resources": {"serch": {"mem_mb": 10}}},
             ["resources: 'serch' is not one of ['geneinfo', 'enter', 'sieve', 'makedb', 'search', 'scores', "
              "'orthograft', 'summary']"]),
            ("resources of the rule that became part of orthograft", {**good, "resources": {"candidates": {}}},
             ["resources: candidates: the candidates are chosen in the orthograft jobs; set resources.orthograft"]),
        ]
        for name, config, expected in cases:
            with self.subTest(name):
                self.assertEqual(checks.schema_problems(config, schema), expected)

    def test_annotation_kinds_are_those_of_the_gene_info_step(self):
        self.assertEqual(set(checks.ANNOTATION_KINDS), set(geneinfo.KINDS))
        self.assertEqual(set(checks.ANNOTATION_KINDS) - set(checks.KINDS_WITHOUT_FILE), set(geneinfo.FILE_KINDS))
        self.assertEqual(checks.REWRITING, geneinfo.REWRITING_KINDS)
        cases = [
            ({"name": "a", "annotation_kind": "gff3", "annotation": "a.gff"}, []),
            ({"name": "a", "annotation_kind": "header:gene="}, []),
            ({"name": "a", "annotation_kind": "gtf"}, ["a: annotation_kind gtf needs an annotation file (annotation: PATH)"]),
            ({"name": "a", "annotation_kind": "genbank"}, ["a: annotation_kind genbank: use "
                                                            f"{', '.join(checks.ANNOTATION_KINDS)} or header:KEY"]),
        ]
        for entry, expected in cases:
            with self.subTest(entry["annotation_kind"]):
                self.assertEqual(checks.annotation_problems(entry), expected)

    def test_programs(self):
        with tempfile.TemporaryDirectory() as tmp:
            plain = os.path.join(tmp, "plain")
            open(plain, "w").close()
            self.assertIsNone(checks.program_problem("diamond", "sh"))
            self.assertEqual(checks.program_problem("protsieve", plain), f"programs.protsieve: {plain} is not an executable file")
            self.assertEqual(checks.program_problem("orthograft", os.path.join(tmp, "x")),
                             f"programs.orthograft: {tmp}/x does not exist")
            self.assertIn("is not on PATH", checks.program_problem("orthograft", "no-such-program-here"))

    def test_cluster_nodes(self):
        nodes = checks.read_sinfo("8 64000\n2 7900\nbad line\n")
        self.assertEqual(nodes, [(8, 64000), (2, 7900)])
        cases = [
            ("fits one node", {"search": (8, 16000)}, []),
            ("too many threads", {"search": (16, 1000)},
             ["rule search: no node of the cluster can take a job that asks for 16 threads "
              "(set threads: or --set-threads search=N, at most 8)"]),
            ("too much memory", {"orthograft": (1, 128000)},
             ["rule orthograft: no node of the cluster can take a job that asks for 128000 MB "
              "(set resources.orthograft.mem_mb, at most 64000)"]),
            ("no single node has both", {"search": (8, 64000)}, []),
            ("none of the nodes known", {"search": (99, 1)}, None),
        ]
        for name, requests, expected in cases:
            with self.subTest(name):
                if expected is None:
                    self.assertEqual(checks.node_problems(requests, []), [])
                else:
                    self.assertEqual(checks.node_problems(requests, nodes), expected)
        self.assertEqual(checks.node_problems({"orthograft": (4, 128000)}, nodes, {"orthograft": ("search", "orthograft")}),
                         ["rule orthograft: no node of the cluster can take a job that asks for 128000 MB "
                          "(set resources.search.mem_mb and resources.orthograft.mem_mb, at most 64000)"])
        self.assertEqual(checks.node_problems({"search": (4, 32000)}, [(8, 16000), (2, 64000)]),
                         ["rule search: no node of the cluster can take a job that asks for 4 threads with "
                          "32000 MB, which no single node has"])

    def test_identifiers(self):
        problems = checks.identifier_problems("new", {"p1", "p2", "p3"}, {"old": {"p2", "g9"}, "other": {"x"}})
        self.assertEqual(problems, ["new: 1 protein identifiers are already used by old (p2); if new is old under another name, it is "
                                    "in the collection already (to replace it, run the workflow with --replace old), "
                                    "else rename the proteins of new"])
        problems = checks.batch_identifier_problems("b", {"p1", "p2"}, {"a": {"p2", "p1"}, "c": {"p3"}})
        self.assertEqual(problems, ["b: 2 protein identifiers are also those of a, listed before it under add "
                                    "(p1, p2); rename the proteins of one of them"])

    def test_pair_paths_distinct(self):
        """Whenever the quick look says every pair's matrix has a path of its
        own, making every path finds no two alike."""
        cases = [  # names, A pattern, what the quick look tells
            (["alpha", "beta", "gamma"], "scores/*_*.tab", True),
            (["saureus_n315", "E.coli", "hp-1"], "scores/*_*.tab", True),
            (["a_b", "a", "b_c", "c"], "scores/*_*.tab", False),       # a_b-c and a-b_c
            (["ab", "abc", "x"], "scores/*_*.tab", False),            # a prefix, paths distinct all the same
            (["alpha", "beta"], "scores/*/*.tab", True),
            ([".", "x"], "scores/*/*.tab", False),                     # scores/./x.tab is scores/x.tab
            (["alpha", "beta"], "scores/*/../*.tab", False),           # the first name is dropped
            (["alpha", "beta"], "./scores//*_*", True),
        ]
        for names, pattern, expected in cases:
            with self.subTest(names=names, pattern=pattern):
                prefix, middle, suffix = pattern.split("*")
                path_of = lambda a, b: os.path.normpath(os.path.join("coll", prefix + a + middle + b + suffix))
                paths = [path_of(a, b) for a in names for b in names]
                quick = checks.pair_paths_distinct(names, path_of)
                self.assertEqual(quick, expected)
                if quick:
                    self.assertEqual(len(set(paths)), len(paths))


if __name__ == "__main__":
    unittest.main()
