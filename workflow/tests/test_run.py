"""workflow/run's own arguments, the configuration it reads, and the check
of the disk after a failure."""

import os
import tempfile
import unittest

import run


class Arguments(unittest.TestCase):
    def test_table(self):
        cases = [
            (["c.yaml"], ["c.yaml"], [], [], [], False),
            (["c.yaml", "-n", "--configfile", "p.yaml", "q.yaml", "--cores", "2"],
             ["c.yaml", "p.yaml", "q.yaml"], [], [], ["-n", "--cores", "2"], True),
            (["c.yaml", "--remove", "a", "--replace", "b", "--remove", "c", "-np"],
             ["c.yaml"], ["a", "c"], ["b"], ["-np"], True),
            (["c.yaml", "--configfile=p.yaml", "--config", "append=false", "threads=2", "-j", "4"],
             ["c.yaml", "p.yaml"], [], [], ["--config", "append=false", "threads=2", "-j", "4"], False),
        ]
        for argv, configs, remove, replace, passed, dry in cases:
            with self.subTest(" ".join(argv)):
                args = run.Arguments(["Snakefile"] + argv)
                self.assertEqual((args.configs, args.remove, args.replace, args.snakemake, args.dry_run),
                                 (configs, remove, replace, passed, dry))

    def test_merged_configuration(self):
        with tempfile.TemporaryDirectory() as tmp:
            first, second = os.path.join(tmp, "a.yaml"), os.path.join(tmp, "b.yaml")
            with open(first, "w") as f:
                f.write("collection: one\nsearch: {evalue: 1e-5, sensitivity: fast}\n")
            with open(second, "w") as f:
                f.write("search: {sensitivity: very-sensitive}\nwork: w\n")
            args = run.Arguments(["Snakefile", first, "--configfile", second, "--config", "collection=two",
                                  "append=false"])
            self.assertEqual(run.merged_config(args),
                             {"collection": "two", "search": {"evalue": "1e-5", "sensitivity": "very-sensitive"},
                              "work": "w", "append": False})

    def test_full_devices(self):
        with tempfile.TemporaryDirectory() as tmp:
            # One line per device, however many folders lie on it; a folder
            # not made yet counts by the folder above it.
            full = run.full_devices([tmp, os.path.join(tmp, "not", "yet")])
            free = os.statvfs(tmp).f_bavail * os.statvfs(tmp).f_frsize
            self.assertEqual(full, [tmp] if free < run.LOW_SPACE else [])


if __name__ == "__main__":
    unittest.main()
