"""A stalled search is stopped and started again."""

import subprocess
import sys
import tempfile
import unittest

import watch

BUSY = [sys.executable, "-c", "import time\nend = time.time() + 2.5\nwhile time.time() < end: pass"]


class Watch(unittest.TestCase):
    def run_watch(self, stall, tries, command, cwd):
        done = subprocess.run([sys.executable, watch.__file__, str(stall), str(tries), *command],
                              cwd=cwd, capture_output=True, text=True, timeout=60)
        return done.returncode, done.stderr.count("used no processor time")

    def test_cases(self):
        cases = [
            ("stalls every time", 1, 2, ["sleep", "30"], (1, 2)),
            ("stalls once, then finishes", 1, 3,
             ["sh", "-c", "if [ -e tried ]; then exit 0; fi; touch tried; sleep 30"], (0, 1)),
            ("busy for longer than the stall time", 1, 2, BUSY, (0, 0)),
            ("fails at once: its own exit code", 1, 2, ["sh", "-c", "exit 7"], (7, 0)),
        ]
        for name, stall, tries, command, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                self.assertEqual(self.run_watch(stall, tries, command, tmp), expected)


if __name__ == "__main__":
    unittest.main()
