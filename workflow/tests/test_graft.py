"""graft.py: the matrices made once and used from memory, orthograft's
output in the log."""

import contextlib
import io
import os
import shutil
import sys
import tempfile
import types
import unittest
from unittest import mock

import graft
import plain_log
import scores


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


CONFIG = ("[data]\nI\tinfo/*.txt\nO\torth/*.orth\nP\tpara/*.para\nA\tscores/*-*.tab\n"
          "[fields]\nprotein_id\ngene_id\n[species]\nsp\ntg\n[add]\nEVAL\t1e-5\n")


def search_outputs():
    """Searches of sp against tg and back: 30 orthologs (enough reciprocal
    best hits to measure the divergence), paralog hits, and lines the
    matrices read otherwise than the usual ones."""
    s_t, t_s = [], []
    for i in range(30):
        s_t += [f"p{i}\ty{i}\t{100 + i}.4\t1e-30\n", f"p{i}\ty{(i + 1) % 30}\t{60 + i}.6\t1e-{10 + i}\n"]
        t_s += [f"y{i}\tp{i}\t{98 + i}.5\t2e-30\n", f"y{i}\tp{(i + 3) % 30}\t{95 + i}\t1e-3\n"]
    # Each would take a reciprocal best hit away if read otherwise. In
    # batches of four lines, the first two are in batches of usual lines.
    odd = {1: " p1\ty5\t150\t0\n",  # a blank in front, which the matrix reader drops
           9: "p3\ty9\t500\t1e999\n",  # an E-value that overflows: not a result
           17: "p2\ty8\t1234567890\t0\n",  # ten digits
           25: "\n", 26: "p4\ty4\t90\t1e-9\r\n", 33: "p30\ty7\t400\t0\n"}
    for index, line in sorted(odd.items()):
        s_t.insert(index, line)
    return "".join(s_t), "".join(t_s)


class Job(unittest.TestCase):
    """A job's steps before orthograft: the search, then the matrices made
    once and used from memory."""

    def run_graft(self, folder, convert, info_t=True, search=None):
        """graft.py's outputs, the record and the counts left out (no
        orthograft runs): {file: bytes}, and its exit status. search, a
        shell command, makes the search outputs from those in prepared/
        (with --search); without it they are in place before."""
        os.makedirs(folder)
        os.makedirs(os.path.join(folder, "search"))
        files = {"config.ini": CONFIG, "info/sp.txt": "protein_id\tgene_id\n" + "".join(
                     f"p{i}\tg{i % 30}\n" for i in range(31)),
                 "scores/sp-sp.tab": "".join(f"p{i}\tp{i}\t{200 + i}\t0\n" for i in range(31))}
        if info_t:
            files["info/tg.txt"] = "protein_id\tgene_id\n" + "".join(f"y{i}\th{i}\n" for i in range(30))
        s_t, t_s = search_outputs()
        place = "search" if search is None else "prepared"
        files.update({f"{place}/sp-tg.m8": s_t, f"{place}/tg-sp.m8": t_s,
                      "search.log": "search mode: fast\n", "graft.log": "before\n"})
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(folder, name)) or folder, exist_ok=True)
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        os.makedirs(os.path.join(folder, "orth"))
        path = lambda name: os.path.join(folder, name)
        pairs = [(path("search/sp-tg.m8"), path("scores/sp-tg.tab"), path("logs/sp-tg.log")),
                 (path("search/tg-sp.m8"), path("scores/tg-sp.tab"), path("logs/tg-sp.log"))]
        os.makedirs(path("logs"))
        argv = ["sp", "tg", f"--collection={folder}", "--config-ini=config.ini", f"--log={path('graft.log')}",
                f"--config={path('config.ini')}", "--candidates=reciprocal", f"--thresholds={path('t.tsv')}",
                "--target-table=orth/tg.orth", "--written-to=orth/tg.orth", "--gene-column=gene_id",
                "--orthograft-config=view/config.ini", f"--results={path('results.tsv')}", "--orthograft=false",
                f"--view={path('view')}", f"--candidates-log={path('candidates.log')}",
                "--matrices", path("scores/sp-tg.tab"), path("scores/tg-sp.tab"), path("scores/sp-sp.tab")]
        if convert:
            for paths in pairs:
                argv += ["--convert", *paths]
        else:
            for search_output, matrix, _ in pairs:
                with contextlib.redirect_stderr(io.StringIO()):
                    self.assertEqual(scores.main([search_output, matrix]), 0)
        if search is not None:
            argv += ["--search-log", path("search.log"), "--stall", "0.5", "--tries", "2", "--search", "sh", "-c", search]
        cwd = os.getcwd()
        self.addCleanup(os.chdir, cwd)
        with mock.patch.object(graft.watch, "POLL", 0.2), \
                mock.patch.object(graft.collection, "begin_target", return_value="appended"), \
                mock.patch.object(graft.collection, "end_target"), \
                mock.patch.object(graft.results, "counts", return_value=dict.fromkeys(graft.results.COLUMNS, 0)):
            status = graft.main(argv)
        os.chdir(cwd)
        out = {}
        for root, _, names in os.walk(folder):
            for name in names:
                file = os.path.join(root, name)
                if os.path.islink(file):
                    out[os.path.relpath(file, folder)] = os.readlink(file)
                    continue
                with open(file, "rb") as f:
                    out[os.path.relpath(file, folder)] = f.read()
        return out, status

    def test_same_files_as_from_the_matrices_read_back(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "w")
            read_back, status = self.run_graft(folder, False)
            self.assertEqual(status, 0)
            # Meaningful only when the divergence is measured and the view
            # leaves lines out.
            self.assertIn("over 28 reciprocal best hits", read_back["graft.log"].decode())
            self.assertRegex(read_back["candidates.log"].decode(), r"; [1-9][0-9]* of [0-9]+ matrix lines left out")
            for name, held, batch in (("held", graft.HELD_TEXT, 1024), ("held, small batches", graft.HELD_TEXT, 4),
                                      ("above the bound: the view reads the files", 0, 4)):
                with self.subTest(name), mock.patch.object(graft, "HELD_TEXT", held), \
                        mock.patch.object(scores, "BATCH", batch):
                    shutil.rmtree(folder)
                    converted, status = self.run_graft(folder, True)
                    self.assertEqual(status, 0)
                    for matrix in ("sp-tg", "tg-sp"):
                        lines = len(read_back[f"scores/{matrix}.tab"].splitlines())
                        self.assertEqual(converted.pop(f"logs/{matrix}.log").decode(),
                                         f"{folder}/scores/{matrix}.tab: {lines} lines\n")
                    self.assertEqual(converted, read_back)

    def test_a_view_that_cannot_read_its_inputs_fails_as_it_did(self):
        # T's gene map, read before the conversions, is missing: the
        # matrices are still made, and the view reports the fault in its
        # turn.
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "w")
            read_back, status = self.run_graft(folder, False, info_t=False)
            self.assertEqual(status, 1)
            self.assertIn("info/tg.txt", read_back["candidates.log"].decode())
            shutil.rmtree(folder)
            converted, status = self.run_graft(folder, True, info_t=False)
            self.assertEqual(status, 1)
            self.assertEqual(converted.keys() - read_back.keys(), {"logs/sp-tg.log", "logs/tg-sp.log"})
            self.assertEqual({name: converted[name] for name in read_back}, read_back)

    def test_the_search_first(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "w")
            read_back, _ = self.run_graft(folder, True)
            shutil.rmtree(folder)
            # Its output and error appended to the search log, then the
            # steps as without it.
            copy = f"echo out; echo error >&2; cp {folder}/prepared/*.m8 {folder}/search/"
            out, status = self.run_graft(folder, True, search=copy)
            self.assertEqual(status, 0)
            self.assertEqual(out.pop("search.log"), b"search mode: fast\nout\nerror\n")
            self.assertEqual({name: text for name, text in out.items() if not name.startswith("prepared/")},
                             {name: text for name, text in read_back.items() if name != "search.log"})
            # A search that fails: its status, and nothing written but its
            # log and a line of the job's log that points to it.
            stalls = "watch.py: sh used no processor time for 0.5 s and was stopped (try {} of 2)\n"
            for name, command, expected, log in (
                    ("an error", "echo no database >&2; exit 7", 7, "no database\n"),
                    ("stalled at every try", "echo started; sleep 30", 1,
                     "started\n" + stalls.format(1) + "started\n" + stalls.format(2)),
                    ("made its output, then stalled", f"cp {folder}/prepared/*.m8 {folder}/search/; sleep 30", 1,
                     stalls.format(1) + stalls.format(2))):
                with self.subTest(name):
                    shutil.rmtree(folder)
                    out, status = self.run_graft(folder, True, search=command)
                    self.assertEqual(status, expected)
                    self.assertEqual(out.pop("search.log").decode(), "search mode: fast\n" + log)
                    self.assertEqual({name for name in out if not name.startswith(("prepared/", "search/"))},
                                     {"config.ini", "info/sp.txt", "info/tg.txt", "scores/sp-sp.tab", "graft.log"})
                    self.assertEqual(out["graft.log"].decode(),
                                     f"error: the search of sp against tg failed (exit code {expected}); "
                                     f"its log: {os.path.join(folder, 'search.log')}\n")

if __name__ == "__main__":
    unittest.main()
