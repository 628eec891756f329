"""The cases of tests/formats/, run through formats.py: the workflow must
read every file as orthograft and protsieve read it (their own tests run
the same cases through the programs' readers)."""

import os
import re
import shutil
import tempfile
import unittest
from unittest import mock

import formats

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "formats")


# --- the table layout (tests/formats/README.md) -----------------------------

_ESCAPE = re.compile(rb"\\(x[0-9A-Fa-f]{2}|.)", re.S)
_SIMPLE = {b"t": b"\t", b"r": b"\r", b"n": b"\n", b"\\": b"\\"}


def unescape(text):
    def one(m):
        code = m.group(1)
        if code.startswith(b"x") and len(code) == 3:
            return bytes([int(code[1:], 16)])
        if code in _SIMPLE:
            return _SIMPLE[code]
        raise ValueError(f"unknown escape \\{code.decode()}")
    return _ESCAPE.sub(one, text)


class Case:
    def __init__(self, title):
        self.title = title
        self.input = b""
        self.table = b""
        self.fields = ["protein_id", "gene_id"]
        self.wants = []


def load(name):
    """The cases of one table; each want is a list of str parts (bytes
    decoded as the readers decode them)."""
    cases = []
    with open(os.path.join(CASES, name), "rb") as f:
        for number, raw in enumerate(f.read().split(b"\n"), 1):
            if not raw or raw.startswith(b"#"):
                continue
            keyword, _, text = raw.partition(b"\t")
            keyword = keyword.decode()
            where = f"{name} line {number}"
            if keyword == "case":
                cases.append(Case(text.decode()))
                continue
            if not cases:
                raise ValueError(f"{where}: a record before the first case")
            case = cases[-1]
            if keyword in ("line", "tail", "table"):
                if b"\t" in text:
                    raise ValueError(f"{where}: a literal tab in a {keyword} text")
                data = unescape(text)
                if keyword == "line":
                    case.input += data + b"\n"
                elif keyword == "tail":
                    case.input += data
                else:
                    case.table += data
            elif keyword in ("want", "fields"):
                parts = [unescape(p).decode("utf-8", "surrogateescape") for p in text.split(b"\t")]
                if keyword == "fields":
                    case.fields = parts
                else:
                    case.wants.append(parts)
            else:
                raise ValueError(f"{where}: unknown record {keyword!r}")
    for case in cases:
        if not case.wants:
            raise ValueError(f"{name}: case {case.title!r} has no want record")
        if case.wants == [["none"]]:
            case.wants = []
    return cases


def error_parts(error):
    """What a failure says, as the parts of an error fact: the column a gene
    info file lacks, else the program's message (after the file name)."""
    if isinstance(error, formats.MissingColumn):
        return ["missing", error.column]
    return [str(error).split(": ", 1)[1]]


# --- what each reader gives, as facts ----------------------------------------

def config_facts(path, got):
    config = formats.Config(path)
    got += [["field", name] for name in config.fields]
    got += [["species", name] for name in config.active_species()]
    for kind in ("I", "O", "P", "A", "M"):
        names = ("X", "Y") if kind in formats.TWO_NAME_KINDS else ("X",)
        composed = config.path(kind, *names)
        if composed != "".join(names):
            got.append(["path", kind, composed])


def species_list_facts(path, got):
    for name, file_name in formats.species_list_entries(path):
        got.append(["entry", name, file_name])


def gene_info_facts(path, fields, got):
    info = formats.read_gene_info(path, *fields)
    got += [["id", identifier, gene] for identifier, gene in info.ids.items()]
    got += [["duplicate", identifier, str(line)] for identifier, line in info.duplicates]


def evalue_text(value):
    return "%.17g" % value


def score_matrix_facts(path, got):
    for line in formats.read_score_lines(path):
        if line.error is None:
            got.append(["hit", line.query, line.subject, str(line.score), evalue_text(line.evalue)])
        else:
            read_before = {"field1": [], "field2": [line.query]}.get(line.error, [line.query, line.subject])
            got.append(["bad", line.error] + read_before)


def fasta_facts(path, got):
    got += [["id", identifier] for identifier in formats.fasta_ids(path)]


def journal_facts(table, got):
    length = formats.kept_length(table)
    got.append(["keep"] if length is None else ["rollback", str(length)])


class FormatCases(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_cases(self, table, read, normalise=None):
        """Runs every case of a table: read(path, case, got) appends the facts
        it reads to got, so that those before a failure are kept."""
        cases = load(table)
        self.assertTrue(cases)
        for case in cases:
            with self.subTest(case.title):
                wants = [normalise(w) for w in case.wants] if normalise else case.wants
                path = self.write("input", case.input)
                got = []
                try:
                    read(path, case, got)
                except formats.FormatError as error:
                    self.assertTrue(wants and wants[-1][0] == "error", f"unexpected failure: {error}")
                    self.assertEqual(got, wants[:-1])
                    if len(wants[-1]) > 1:
                        self.assertEqual(error_parts(error), wants[-1][1:])
                    continue
                self.assertEqual(got, wants)

    def test_config(self):
        self.run_cases("config.txt", lambda path, case, got: config_facts(path, got))

    def test_species_list(self):
        self.run_cases("species_list.txt", lambda path, case, got: species_list_facts(path, got))

    def test_gene_info(self):
        self.run_cases("gene_info.txt", lambda path, case, got: gene_info_facts(path, case.fields, got))

    def test_gene_info_may_share(self):
        """The quick look of the checks before the first job never misses an
        identifier read_gene_info enters, and fails where it fails."""
        for case in load("gene_info.txt"):
            with self.subTest(case.title):
                path = self.write("input", case.input)
                config = type("Fields", (), {"protein_column": case.fields[0], "gene_column": case.fields[1]})
                try:
                    entered = formats.read_gene_info(path, *case.fields).ids
                except formats.MissingColumn as error:
                    with self.assertRaises(formats.MissingColumn) as raised:
                        formats.may_share(path, {"x"}, config)
                    self.assertEqual(str(raised.exception), str(error))
                    continue
                for identifier in entered:
                    self.assertTrue(formats.may_share(path, {"absent", identifier}, config), identifier)
                self.assertFalse(formats.may_share(path, {"absent"}, config))

    def test_score_matrix(self):
        def normalise(want):
            return want[:4] + [evalue_text(float(want[4]))] if want[0] == "hit" else want
        self.run_cases("score_matrix.txt", lambda path, case, got: score_matrix_facts(path, got),
                       normalise=normalise)

    def test_fasta_ids(self):
        self.run_cases("fasta_ids.txt", lambda path, case, got: fasta_facts(path, got))

    def test_journal(self):
        def read(path, case, got):
            table = self.write("table", case.table)
            os.replace(path, table + formats.JOURNAL_SUFFIX)
            journal_facts(table, got)
        self.run_cases("journal.txt", read)


class SmallBlocks(FormatCases):
    """The same cases read in blocks of a few bytes, so that lines, and the
    bytes of a character, meet a block's end everywhere."""

    def setUp(self):
        super().setUp()
        patcher = mock.patch.object(formats, "BLOCK_SIZE", 5)
        patcher.start()
        self.addCleanup(patcher.stop)


def general(data):
    """What the general rule reads from a file's bytes: its lines cut at line
    feeds, decoded one by one, each through score_line."""
    lines = data.split(b"\n")
    if not lines[-1]:
        lines.pop()
    return [formats.score_line(line.decode("utf-8", "surrogateescape")) for line in lines]


class QuickScoreLines(unittest.TestCase):
    """Lines of the usual form are read by int() and float(), a block of them
    at once; every line must read as score_line reads it, the usual ones
    and those that only nearly are."""

    PLAIN = b"q1\ts1\t450\t1e-60"
    LINES = [
        PLAIN, b"q1\ts1\t0\t0", b"q1\ts1\t7\t0.0\t88.2\tmore", b"q1\ts1\t7\t1e-5\t", b"q1 x\ts1 \t7\t1e-5",
        # blanks and carriage returns
        b" q1\ts1\t5\t1e-5", b"q1\t s1\t5\t1e-5", b"q1\ts1\t 7\t1e-5", b"q1\ts1\t5\t 1e-5", b"q1\ts1\t5\t1e-5 ",
        b"q1\ts1\t5\t1e-5\r", b"q1\ts1\t5\r", b"q1\r\ts1\t5\t1e-5", b"q1\ts1\t5\t\x0b1e-5", b"q1\ts1\t5\t1e-5\x1c",
        # empty and missing fields
        b"", b"\ts1\t5\t1e-5", b"q1\t\t5\t1e-5", b"q1\ts1\t\t1e-5", b"q1\ts1\t5\t", b"q1\ts1\t5", b"q1",
        # scores
        b"q1\ts1\t1e3\t0", b"q1\ts1\t+5\t0", b"q1\ts1\t12.\t0", b"q1\ts1\t-1\t0", b"q1\ts1\t-0\t0",
        b"q1\ts1\t007\t0", b"q1\ts1\t999999999\t0", b"q1\ts1\t2147483647\t0", b"q1\ts1\t2147483648\t0",
        b"q1\ts1\t99999999999999999999\t0", b"q1\ts1\t0000000000042\t0", b"q1\ts1\t1_0\t0",
        "q1\ts1\t\u0663\t0".encode(), "q1\ts1\t\u00b2\t0".encode(),
        # E-values
        b"q1\ts1\t5\t1e-300", b"q1\ts1\t5\t5e-400", b"q1\ts1\t5\t1e308", b"q1\ts1\t5\t1e309", b"q1\ts1\t5\t" + b"9" * 400,
        b"q1\ts1\t5\tnan", b"q1\ts1\t5\tinf", b"q1\ts1\t5\t-inf", b"q1\ts1\t5\t-0", b"q1\ts1\t5\t-0.0e5",
        b"q1\ts1\t5\t-1e-5", b"q1\ts1\t5\t+1e-5", b"q1\ts1\t5\t.5", b"q1\ts1\t5\t5.", b"q1\ts1\t5\t.",
        b"q1\ts1\t5\t1e", b"q1\ts1\t5\t1E+3", b"q1\ts1\t5\t1e+-3", b"q1\ts1\t5\t1.2.3", b"q1\ts1\t5\t1_0",
        b"q1\ts1\t5\t0x10", b"q1\ts1\t5\t1e-5x", b"q1\ts1\t5\te5", "q1\ts1\t5\t\u0661e-5".encode(),
        # bytes that are no UTF-8
        b"q\xff1\ts\xc3\t5\t1e-5", b"q1\ts1\t5\t1e-5\xe2\x82",
    ]

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def read(self, data):
        path = os.path.join(self.folder, "matrix.tab")
        with open(path, "wb") as f:
            f.write(data)
        # repr() tells -0.0 from 0.0.
        return repr(list(formats.read_score_lines(path)))

    def test_the_usual_form_reads_as_the_general_rule(self):
        for line in self.LINES:
            # alone, a block of it alone, among usual lines, last without
            # a line feed
            layouts = [line + b"\n", (line + b"\n") * 3, self.PLAIN + b"\n" + line + b"\n" + self.PLAIN + b"\n",
                       self.PLAIN + b"\n" + line]
            for data in layouts:
                with self.subTest(data=data):
                    self.assertEqual(self.read(data), repr(general(data)))
                    self.assertEqual(repr(formats.quick_score_line(line.decode("utf-8", "surrogateescape"))),
                                     repr(general(line + b"\n")[0]))

    def test_self_hits_read_as_among_every_line(self):
        # Each line, and with its subject the query's, then self hits of
        # every sort: blanks in front of either field, fields that only
        # begin or end alike, a carriage return, no further field.
        selves = [line.replace(b"s1", b"q1") for line in self.LINES] + [
            b"  q1\t q1\t5\t1e-5", b"q1 \tq1\t5\t1e-5", b"q1\tq1 \t5\t1e-5", b"q1\tq1\r\t5\t0", b"q1\tq1\r",
            b"q1\tq1", b"q1\tq1\t", b"q1\tq1x\t5\t0", b"xq1\tq1\t5\t0", b"q1\txq1\t5\t0", b"\t\t5\t0", b" \t \t5\t0",
            b"q\xff1\tq\xff1\t5\t0", b"q1\tq1\t3\t0\nq1\tq1\t9\t0"]
        data = b"\n".join(self.LINES + selves) + b"\n" + selves[0]
        path = os.path.join(self.folder, "matrix.tab")
        with open(path, "wb") as f:
            f.write(data)
        wanted = [line for line in general(data) if line.query == line.subject != ""]
        self.assertGreater(len(wanted), len(self.LINES) // 2)
        for size in (5, formats.BLOCK_SIZE):
            with self.subTest(size=size), mock.patch.object(formats, "BLOCK_SIZE", size):
                got = [line for line in formats.read_self_score_lines(path) if line.query == line.subject != ""]
                # repr() tells -0.0 from 0.0.
                self.assertEqual(repr(got), repr(wanted))

    def test_blocks_of_a_few_bytes(self):
        data = b"\n".join(self.LINES) + b"\n" + self.PLAIN
        for size in (1, 3, 64, 1 << 22):
            with self.subTest(size=size), mock.patch.object(formats, "BLOCK_SIZE", size):
                self.assertEqual(self.read(data), repr(general(data)))
                # What candidates.write_view counts on: a block without a
                # line feed at its end is the file's last line alone.
                blocks = list(formats.read_blocks(os.path.join(self.folder, "matrix.tab")))
                self.assertEqual(b"".join(blocks), data)
                self.assertTrue(all(block.endswith(b"\n") for block in blocks[:-1]))
                self.assertNotIn(b"\n", blocks[-1])


if __name__ == "__main__":
    unittest.main()
