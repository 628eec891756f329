"""The scripts the rules start, report.py aside, run without the site's
packages (python3 -S, rules/common.smk): each must import with the standard
library alone."""

import glob
import os
import re
import subprocess
import sys
import unittest

WORKFLOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SCRIPTS = os.path.join(WORKFLOW, "scripts")


def started_by_rules():
    names = set()
    for path in glob.glob(os.path.join(WORKFLOW, "rules", "*.smk")):
        with open(path, encoding="utf-8") as f:
            names |= set(re.findall(r"""script\(["']([\w.]+\.py)["']\)""", f.read()))
    return sorted(names)


class WithoutSitePackages(unittest.TestCase):
    def test_rules_start_the_scripts_named_here(self):
        self.assertIn("graft.py", started_by_rules())
        self.assertIn("report.py", started_by_rules())

    def test_each_imports_with_the_standard_library_alone(self):
        for name in started_by_rules():
            if name == "report.py":  # matplotlib: started with the site's packages
                continue
            with self.subTest(name):
                done = subprocess.run([sys.executable, "-S", "-c", f"import {name[:-3]}"], cwd=SCRIPTS,
                                      env={**os.environ, "PYTHONPATH": ""}, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
