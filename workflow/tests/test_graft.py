"""graft.py's handling of orthograft's output."""

import io
import os
import shutil
import sys
import tempfile
import types
import unittest

import graft
import plain_log


def terminal_view(raw):
    """The log as orthograft's output reads on a terminal, line by line."""
    lines = raw.decode("utf-8", "surrogateescape").split("\n")
    return "\n".join(plain_log.plain_line(line) for line in lines)


class OrthograftLog(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def run_program(self, raw, status=0):
        """The log graft.py writes of a program that prints raw, in pieces
        that end anywhere, and exits with status."""
        out = os.path.join(self.folder, "out.bin")
        with open(out, "wb") as f:
            f.write(raw)
        program = os.path.join(self.folder, "program.py")
        with open(program, "w") as f:
            f.write("import sys, time\n"
                    f"data = open({out!r}, 'rb').read()\n"
                    "for start in range(0, len(data), 70001):\n"
                    "    sys.stdout.buffer.write(data[start:start + 70001]); sys.stdout.buffer.flush()\n"
                    "    time.sleep(0.01)\n"
                    f"sys.exit({status})\n")
        args = types.SimpleNamespace(orthograft=sys.executable, options=[program], s="S", t="T",
                                     orthograft_config="config.ini")
        log = io.StringIO(newline="")
        return graft.run_orthograft(args, [], log), log.getvalue()

    def test_output_as_on_a_terminal(self):
        warnings = b"".join(b"Duplicate protein P%d in line %d\n" % (n, n) for n in range(20000))
        cases = [
            ("plain lines", b"Reading x ...\nLines read: 3\n"),
            ("backspaces", b"Reading x ...    \b\b\b\b   8\n"),
            ("carriage returns", b"      10 \r      20 \rGenes:20\r\n"),
            ("no line feed at the end", b"first\nlast without line feed \b\b\b\bLF"),
            ("bytes that are no UTF-8", b"gene \xff\xc3\n\xe2\x82\xac \xe2\x82\n"),
            # Pieces of the pipe end inside lines and characters.
            ("many lines", warnings + "\u20ac\n".encode() * 30000 + b"10\r20\n" * 5000),
            ("nothing", b""),
        ]
        for name, raw in cases:
            with self.subTest(name):
                status, text = self.run_program(raw)
                self.assertEqual(status, 0)
                self.assertEqual(text, terminal_view(raw))

    def test_exit_status(self):
        self.assertEqual(self.run_program(b"error: no config\n", status=3), (3, "error: no config\n"))


if __name__ == "__main__":
    unittest.main()
