"""Console output made plain text for the logs."""

import os
import subprocess
import sys
import unittest

import plain_log

HERE = os.path.dirname(os.path.abspath(__file__))


class PlainLog(unittest.TestCase):
    def test_lines(self):
        cases = [
            ("backspaces over a count", "Reading x ...         \b\b\b\b\b\b\b\b\b        8", "Reading x ...        8"),
            ("more backspaces than text", "ab\b\b\bc", "c"),
            ("carriage return", "      10 \r      20 \rGenes of frog:10", "Genes of frog:10"),
            ("nothing to do", "frog genes total:10", "frog genes total:10"),
        ]
        for name, raw, expected in cases:
            with self.subTest(name):
                self.assertEqual(plain_log.plain_line(raw), expected)

    def test_real_console_output(self):
        # orthograft's own output on examples/orthograft, progress display on.
        with open(os.path.join(HERE, "fixtures", "orthograft_frog_human.log"), "rb") as f:
            raw = f.read()
        out = subprocess.run([sys.executable, plain_log.__file__], input=raw, capture_output=True,
                             check=True).stdout.decode()
        self.assertNotIn("\b", out)
        self.assertNotIn("\r", out)
        self.assertEqual(out.count("\n"), raw.count(b"\n"))
        self.assertIn("\nReading score matrix scores/frog_frog.tab ...       12\n", out)
        self.assertTrue(out.endswith("0s: Completed OK.\n"))


if __name__ == "__main__":
    unittest.main()
