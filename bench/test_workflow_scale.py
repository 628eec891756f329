"""Unit tests of the workflow's scale benchmark.

  cd bench && /usr/bin/python3 -m unittest test_workflow_scale
"""

import os
import subprocess
import tempfile
import unittest

import workflow_scale as ws

HERE = os.path.dirname(os.path.abspath(__file__))


class DiamondTimesTest(unittest.TestCase):
    def test_wrapper_and_reader(self):
        # The wrapper passes the arguments on and appends one line per run;
        # a failed run adds time's exit status line, which is passed over.
        with tempfile.TemporaryDirectory() as tmp:
            times = os.path.join(tmp, "times")
            env = {**os.environ, "DIAMOND_TIMES": times, "DIAMOND": "sh"}
            wrapper = os.path.join(HERE, "diamond_timed")
            self.assertEqual(subprocess.run([wrapper, "-c", "exit 0"], env=env).returncode, 0)
            self.assertEqual(subprocess.run([wrapper, "-c", "exit 3"], env=env).returncode, 3)
            with open(times, "a") as f:
                f.write("diamond 2.50 3.00 0.50\n")
            runs, wall, cpu = ws.diamond_times(times)
            self.assertEqual(runs, 3)
            self.assertGreaterEqual(wall, 2.5)
            self.assertGreaterEqual(cpu, 3.5)
            with open(times) as f:
                self.assertIn("non-zero status 3", f.read())


if __name__ == "__main__":
    unittest.main()
