"""The collection's file formats, read as orthograft and protsieve read them.

One reader per format, used by every script of the workflow and by the
Snakefile: orthograft's configuration file (config.ini), protsieve's
species list, gene info files, score matrix lines, protein identifiers of
FASTA headers, and orthograft's append journal. tests/formats/ holds the
cases these readers and the programs' own must agree on; where the two
could differ, the programs decide, since the collections follow them.

Text is read as bytes split at line feeds only and decoded as UTF-8 with
surrogateescape, so that every byte survives: a carriage return is an
ordinary character to orthograft, and only protsieve drops one at a line's
end.
"""

import collections
import gzip
import itertools
import json
import os
import re
import zlib


class FormatError(Exception):
    pass


# --- reading layer -----------------------------------------------------------

def is_gzip(path):
    with open(path, "rb") as f:
        return f.read(2) == b"\x1f\x8b"


def open_binary(path):
    """Opens a plain or gzip-compressed file (told apart by its first bytes)."""
    return gzip.open(path, "rb") if is_gzip(path) else open(path, "rb")


def open_text(path):
    """Opens a plain or gzip-compressed text file, every byte kept."""
    if is_gzip(path):
        return gzip.open(path, "rt", encoding="utf-8", errors="surrogateescape", newline="")
    return open(path, "r", encoding="utf-8", errors="surrogateescape", newline="")


def _decode(data):
    return data.decode("utf-8", "surrogateescape")


def read_lines(path):
    """The lines of a file without their line feeds, as both programs cut
    them: at line feeds only. Text after the last line feed is a last line;
    nothing after it is none."""
    for block in read_blocks(path):
        # A line feed is never part of a UTF-8 sequence, so a block decodes
        # to what its lines decode to one by one.
        yield from block_lines(_decode(block))


# Blocks of about 400 matrix lines: bigger ones are read more slowly per
# line, as their pieces no longer fit in the processor's caches.
BLOCK_SIZE = 1 << 14


def read_blocks(path):
    """A file's bytes in blocks of whole lines: each block ends with a line
    feed, and text after the file's last line feed comes as a last block of
    its own, a line without line feed. A matrix of millions of lines is
    never held whole, and each block is handled by a few calls that run in
    C rather than a Python loop per line."""
    with open_binary(path) as f:
        yield from line_blocks(f.read, BLOCK_SIZE)


def line_blocks(read, size):
    """What read(size) returns until it returns nothing, in blocks of whole
    lines as read_blocks gives them (a pipe's read1 as well as a file's
    read)."""
    # The pieces of a line read so far: joined once its line feed comes,
    # so that a line of many blocks is not copied again for each.
    pieces = []
    while True:
        data = read(size)
        if not data:
            break
        cut = data.rfind(b"\n") + 1
        if not cut:
            pieces.append(data)
            continue
        pieces.append(data[:cut] if cut < len(data) else data)
        yield b"".join(pieces) if len(pieces) > 1 else pieces[0]
        pieces = [data[cut:]] if cut < len(data) else []
    if pieces:
        yield b"".join(pieces)


def block_lines(block):
    """The lines of a block from read_blocks (or of any text), as read_lines
    cuts them."""
    lines = block.split(b"\n" if isinstance(block, bytes) else "\n")
    if not lines[-1]:
        lines.pop()
    return lines


def tab_cells(text):
    """The tab-separated fields of every line of text, one list across the
    lines: with the same number of tabs on every line, field k of line i is
    at i * (tabs + 1) + k. A column is then one slice, not a loop per line."""
    cells = text.replace("\n", "\t").split("\t")
    if text.endswith("\n"):
        cells.pop()
    return cells


# The characters of a decimal number as the readers of numbers take it
# (digits, a point, an exponent with its sign): float() reads no blanks,
# underscores, nan or inf among them.
DECIMAL_CHARACTERS = b"0123456789.eE+-"


# --- orthograft's line rules -------------------------------------------------

def fields(line, keep_empty):
    """The tab-separated fields of a line as orthograft's tokenizer takes them
    one after another (further calls would give empty fields). Blanks (not
    tabs) in front of a field are dropped, blanks behind it kept. With
    keep_empty False, as in config.ini, empty fields are passed over and a
    field beginning with // reads as empty."""
    parts = [part.lstrip(" ") for part in line.split("\t")]
    if keep_empty:
        return parts
    return ["" if part.startswith("//") else part for part in parts if part]


def field(line, index, keep_empty):
    """Field number index (from 0) of a line; empty beyond its last field."""
    parts = fields(line, keep_empty)
    return parts[index] if index < len(parts) else ""


def is_comment(line):
    """A comment line of config.ini: empty or blank (spaces only: a tab or a
    carriage return makes it an entry), or ; or // after the blanks."""
    rest = line.split("\0", 1)[0].lstrip(" ")  # orthograft's test stops at a NUL
    return rest == "" or rest.startswith(";") or rest.startswith("//")


# --- config.ini --------------------------------------------------------------

# The kind of file each [data] file code names; only its first letter
# counts, upper or lower case.
KIND_OF_CODE = {"I": "I", "H": "O", "O": "O", "P": "P", "A": "A", "M": "M"}
TWO_NAME_KINDS = ("A", "M")


def is_section_header(line):
    return line.startswith("[")


def section_name(line, number=0):
    """The name of a section header line: the text after [ up to its last ]."""
    text = line[1:]
    close = text.rfind("]")
    if close < 0:
        raise FormatError(f"Invalid section '{text}' in line {number}")
    return text[:close]


def split_pattern(pattern):
    """A [data] pattern as (text before the first *, text between the first
    and the last *, text after the last *); without *, the whole pattern is
    the last part."""
    first, last = pattern.find("*"), pattern.rfind("*")
    if first < 0:
        return "", "", pattern
    return pattern[:first], pattern[first + 1:last], pattern[last + 1:]


# UniProt's FASTA headers: >db|ACCESSION|ENTRY_NAME PROTEIN OS=... OX=... [GN=...] PE=... SV=...
# (db sp or tr; isoforms ACCESSION-N). protein_id would cut all of them to
# "sp" or "tr".
UNIPROT_HEADER = re.compile(r"^(?:sp|tr)\|([^|\s]+)\|")


def uniprot_header(header):
    """The header with the accession as its identifier: sp|P51587|BRCA2_HUMAN ...
    becomes P51587 sp|P51587|BRCA2_HUMAN ...; any other header stays as it is."""
    m = UNIPROT_HEADER.match(header)
    return f"{m.group(1)} {header}" if m else header


# A number as orthograft's [add] section reads it: what a stream's parser
# takes (blanks first, a sign, digits with at most one point, an exponent
# that must have digits), the rest of the field ignored.
_STREAM_NUMBER = re.compile(r"[ \t\n\v\f\r]*([+-]?(?:\d+\.?\d*|\.\d+))([eE][+-]?\d*)?")


def read_double(text):
    """The number at the start of text as orthograft reads a threshold, or
    None where it reads none (and keeps the value it had)."""
    m = _STREAM_NUMBER.match(text)
    if not m or (m.group(2) is not None and not m.group(2).lstrip("eE+-")):
        return None
    value = float(m.group(1) + (m.group(2) or ""))
    return None if value in (float("inf"), float("-inf")) else value


class Config:
    """orthograft's configuration file: [data] patterns, [fields], [species],
    and the thresholds of [add].

    Sections are named exactly (case matters); a section of any other name
    is passed over. A missing or unreadable part fails as it fails
    orthograft: text before the first section, a header without ], no
    section at all."""

    def __init__(self, path):
        self.file = path
        self.patterns = {}     # kind (I, O, P, A, M) -> pattern
        self.fields = []       # the first two names of [fields]
        self.species = []      # every entry, switched-off ones with their *
        self.add = {}          # EVAL, ORTH, PARA -> the number [add] sets
        try:
            self._read(read_lines(path))
        except FormatError as error:
            raise FormatError(f"{path}: {error}") from None

    def _read(self, lines):
        section = None
        for number, line in enumerate(lines, 1):
            if is_section_header(line):
                section = section_name(line, number)
                continue
            if is_comment(line):
                continue
            if section is None:
                raise FormatError(f"Invalid configuration line {number}")
            entry = fields(line, keep_empty=False)
            first = entry[0] if entry else ""
            if section == "data":
                second = entry[1] if len(entry) > 1 else ""
                code = first[:1]  # a byte to orthograft: only ASCII letters change case
                kind = KIND_OF_CODE.get(code.upper()) if code.isascii() else None
                if kind:
                    self.patterns[kind] = second
            elif section == "fields":
                if len(self.fields) < 2:
                    self.fields.append(first)
            elif section == "species":
                self.species.append(first)
            elif section == "add" and first[:4] in ("EVAL", "ORTH", "PARA"):
                # The key counts by its first four characters; a later
                # entry wins, one without a number changes nothing.
                value = read_double(entry[1] if len(entry) > 1 else "")
                if value is not None:
                    self.add[first[:4]] = value
        if section is None:
            raise FormatError("no section header")

    def _field(self, index, what):
        if len(self.fields) <= index:
            raise FormatError(f"{self.file}: [fields] must name the protein and the gene column "
                              f"(the {what} column is missing)")
        return self.fields[index]

    @property
    def protein_column(self):
        return self._field(0, "protein")

    @property
    def gene_column(self):
        return self._field(1, "gene")

    def active_species(self):
        return [s for s in self.species if not s.startswith("*")]

    def path(self, code, *names):
        """Path of a file of kind code (I, O, P, A, M) for one species (two for
        A and M), relative to the collection folder, composed as orthograft
        composes it: prefix, names (with the middle part between them),
        suffix; a kind without entry gives the bare names."""
        wanted = 2 if code in TWO_NAME_KINDS else 1
        if len(names) != wanted:
            raise FormatError(f"a path of kind {code} takes {wanted} species names")
        prefix, middle, suffix = split_pattern(self.patterns.get(code, ""))
        if wanted == 1:
            return prefix + names[0] + suffix
        return prefix + names[0] + middle + names[1] + suffix

    def ortholog_folder(self):
        """What orthograft puts in front of a -W file name: the O pattern's
        text before its first * (empty without *), taken as it is."""
        return split_pattern(self.patterns.get("O", ""))[0]


# --- protsieve's species list ------------------------------------------------

def species_list_line(line):
    """A species list line as protsieve reads it: cut at its first NUL, one
    carriage return at its end dropped."""
    return line.split("\0", 1)[0].removesuffix("\r")


def species_list_entries(path):
    """protsieve's species list: yields (name, file) pairs in list order,
    names that occur twice included, and raises at the first faulty line.
    The first line is a header; empty lines and lines beginning with ; or #
    are skipped. The name runs to the first tab; the file name follows after
    any further tabs, up to the next tab."""
    for number, line in enumerate(read_lines(path), 1):
        line = species_list_line(line)
        if number == 1 or not line or line[0] in ";#":
            continue
        name, tab, rest = line.partition("\t")
        if not tab:
            raise FormatError(f"{path}: no 2nd field in line {number}")
        file_name = rest.lstrip("\t").split("\t", 1)[0]
        if not file_name:
            raise FormatError(f"{path}: no file name in line {number}")
        yield name, file_name


def read_species_list(path):
    """protsieve's species list as (name, file) pairs in list order."""
    return list(species_list_entries(path))


# --- gene info files ---------------------------------------------------------

class MissingColumn(FormatError):
    def __init__(self, path, column):
        super().__init__(f"{path}: the header lacks the column {column!r} named in [fields]")
        self.column = column


GeneInfo = collections.namedtuple("GeneInfo", "ids duplicates")


def _header_columns(header, protein_column, gene_column):
    """The columns of the protein and the gene identifier (the later one when
    a name comes twice); the header ends at its first empty field."""
    found = [None, None]
    for index, name in enumerate(fields(header, keep_empty=True)):
        if not name:
            break
        if name == protein_column:
            found[0] = index
        elif name == gene_column:
            found[1] = index
    return found


def _two_columns(text, first, second):
    """(field first, field second) of every line of text, as fields() cuts
    them, empty beyond a line's last field. Lines without blanks and with as
    many tabs each, as a gene info file's usually are, are cut by one call:
    the collection's gene info files are read in every orthograft job and in
    the checks before the first."""
    lines = block_lines(text)
    tabs = set(map(str.count, lines, itertools.repeat("\t")))
    if len(tabs) == 1 and max(first, second) <= min(tabs) and " " not in text:
        width = min(tabs) + 1
        cells = tab_cells(text)
        return zip(cells[first::width], cells[second::width])
    rows = [fields(line, keep_empty=True) for line in lines]
    return ((row[first] if first < len(row) else "", row[second] if second < len(row) else "") for row in rows)


def read_gene_info(path, protein_column, gene_column):
    """What orthograft enters from a gene info file: ids maps every gene and
    protein identifier, in the order entered, to its gene identifier (an
    identifier keeps its first gene); duplicates lists (identifier, line
    number) of every protein identifier met again, which orthograft reports
    and leaves as it was. A line without protein identifier is passed over,
    and one without gene identifier enters nothing. Raises MissingColumn."""
    blocks = read_blocks(path)
    header, _, rest = _decode(next(blocks, b"")).partition("\n")
    columns = _header_columns(header, protein_column, gene_column)
    for index, name in ((0, protein_column), (1, gene_column)):
        if columns[index] is None:
            raise MissingColumn(path, name)
    ids, genes, duplicates = {}, set(), []
    number = 1
    for text in itertools.chain([rest], map(_decode, blocks)):
        for protein, gene in _two_columns(text, *columns):
            number += 1
            if not protein or not gene:
                continue
            if gene not in genes:
                genes.add(gene)
                ids.setdefault(gene, gene)
            if protein in ids:
                duplicates.append((protein, number))
            else:
                ids[protein] = gene
    return GeneInfo(ids, duplicates)


def identifiers(info_path, config):
    """Every gene and protein identifier orthograft enters from a gene info file."""
    return set(read_gene_info(info_path, config.protein_column, config.gene_column).ids)


def may_share(info_path, ids, config):
    """Whether a gene info file may hold one of ids: whether one of its
    fields (as fields() cuts them, blanks in front dropped) is one. Every
    identifier read_gene_info enters is such a field, so False means none
    is shared; True calls for identifiers(). A header without the columns
    raises MissingColumn, as read_gene_info does. Reading a file this way
    takes a fraction of the time of read_gene_info, which counts when a
    collection of hundreds of species is checked against one new species."""
    with open_binary(info_path) as f:
        text = _decode(f.read())
    header = text.split("\n", 1)[0]
    columns = _header_columns(header, config.protein_column, config.gene_column)
    for index, name in ((0, config.protein_column), (1, config.gene_column)):
        if columns[index] is None:
            raise MissingColumn(info_path, name)
    found = set(text.replace("\n", "\t").split("\t"))
    if not found.isdisjoint(ids):
        return True
    blanks_in_front = text.startswith(" ") or "\t " in text or "\n " in text
    return blanks_in_front and any(field.lstrip(" ") in ids for field in found if field.startswith(" "))


# --- score matrices ----------------------------------------------------------

# One score matrix line as orthograft takes it: error is None for a result,
# else the field that failed (field1, field2, score, evalue), the fields
# before it filled in.
ScoreLine = collections.namedtuple("ScoreLine", "query subject score evalue error")

_STREAM_SPACE = " \t\n\v\f\r"
_INTEGER = re.compile(r"([+-]?)(\d+)")
_MANTISSA = re.compile(r"([+-]?)(\d+\.?\d*|\.\d+)")
_EXPONENT = re.compile(r"[eE][+-]?\d+")
INT32_MAX = 2147483647


def read_score(text):
    """A score as orthograft reads it: a whole number at the start of the
    field (white space, then an optional sign, then digits; the rest of the
    field ignored), from 0 to 2147483647; None otherwise."""
    m = _INTEGER.match(text.lstrip(_STREAM_SPACE))
    if not m:
        return None
    value = int(m.group(1) + m.group(2))
    return value if 0 <= value <= INT32_MAX else None


def read_evalue(text):
    """An E-value as orthograft reads it: a decimal number at the start of the
    field, the rest ignored; an exponent letter must be followed by digits.
    None when there is no number, it overflows, or it is negative."""
    text = text.lstrip(_STREAM_SPACE)
    m = _MANTISSA.match(text)
    if not m:
        return None
    number = m.group(0)
    rest = text[m.end():]
    if rest[:1] in ("e", "E"):
        e = _EXPONENT.match(rest)
        if not e:
            return None
        number += e.group(0)
    value = float(number)
    if value in (float("inf"), float("-inf")) or value < 0:
        return None
    return value


def score_line(line):
    """One score matrix line (without its line feed): query, subject, score
    and E-value, the fields cut at every tab with blanks in front dropped; a
    carriage return stays in the last field it ends."""
    parts = fields(line, keep_empty=True)
    query, subject, score_text, evalue_text = (parts + [""] * 4)[:4]
    if not query:
        return ScoreLine("", "", None, None, "field1")
    if not subject:
        return ScoreLine(query, "", None, None, "field2")
    score = read_score(score_text)
    if score is None:
        return ScoreLine(query, subject, None, None, "score")
    evalue = read_evalue(evalue_text)
    if evalue is None:
        return ScoreLine(query, subject, score, None, "evalue")
    return ScoreLine(query, subject, score, evalue, None)


# The usual form of a line, that of nearly every line of DIAMOND's
# matrices: two identifiers that do not begin with a blank, a score of one
# to nine digits (within orthograft's limit), an E-value of digits with at
# most one point and an exponent with digits. int() and float() read these
# fields as read_score and read_evalue do, but for an E-value that
# overflows, which is checked for. Further fields may follow here: a line of
# a block that is not all of the usual form is matched on its own.
DECIMAL = r"[0-9]+(?:\.[0-9]*)?(?:[eE][+-]?[0-9]+)?"
PLAIN_SCORE_LINE = re.compile(rf"([^\t ][^\t]*)\t([^\t ][^\t]*)\t([0-9]{{1,9}})\t({DECIMAL})(?:\t.*)?", re.S)
INFINITY = float("inf")


def quick_score_line(line):
    """score_line(line), read by int() and float() when the line has the
    usual form."""
    m = PLAIN_SCORE_LINE.fullmatch(line)
    if m:
        query, subject, score, evalue = m.groups()
        evalue = float(evalue)
        if evalue != INFINITY:
            return ScoreLine(query, subject, int(score), evalue, None)
    return score_line(line)


def plain_columns(text):
    """(queries, subjects, scores, E-values) of the lines of text (lines as
    read_lines cuts them) when every line has four fields of the usual form
    (PLAIN_SCORE_LINE, its E-value any decimal number that float() and
    read_evalue read alike), else None. A block of a matrix is checked and
    read by one call per column, not a Python loop per line: the matrices
    between an added species and each target are read in every orthograft
    job."""
    if set(map(str.count, block_lines(text), itertools.repeat("\t"))) != {3}:
        return None
    if text[:1] == " " or "\t " in text or "\n " in text:
        return None
    cells = tab_cells(text)
    queries, subjects, scores, evalues = cells[0::4], cells[1::4], cells[2::4], cells[3::4]
    if "" in queries or "" in subjects:
        return None
    digits = "".join(scores)
    if not (digits.isascii() and digits.isdigit()) or min(map(len, scores)) < 1 or max(map(len, scores)) > 9:
        return None
    # Of these characters float() reads what the stream rule reads, and the
    # same number.
    numbers = "".join(evalues)
    if not numbers.isascii() or numbers.encode("ascii").translate(None, DECIMAL_CHARACTERS):
        return None
    try:
        evalues = list(map(float, evalues))
    except ValueError:
        return None
    if min(evalues) < 0 or INFINITY in evalues:
        return None
    return queries, subjects, list(map(int, scores)), evalues


def score_lines(text):
    """score_line of every line of text (lines as read_lines cuts them)."""
    columns = plain_columns(text)
    if columns is None:
        return [quick_score_line(line) for line in block_lines(text)]
    return list(map(tuple.__new__, itertools.repeat(ScoreLine), zip(*columns, itertools.repeat(None))))


def read_score_lines(path):
    """Every line of a score matrix as score_line reads it."""
    for block in read_blocks(path):
        yield from score_lines(_decode(block))


# A line whose first two fields, blanks in front dropped, are one text that
# is not empty: every line score_line reads with query equal to subject is
# one (a field holds no tab, and a line no line feed), and a few more may
# be (spaces taken into the first field).
_SELF_LINE = re.compile(r"^ *([^\t\n]+)\t *\1(?:\t[^\n]*)?$", re.M)


def read_self_score_lines(path):
    """score_line of the lines of a score matrix that may be self hits, in
    order: at least every line whose query is its subject (and not
    empty), among few others. A species' matrix against itself is read in every orthograft
    job for its self scores alone, about one line in four; the others are
    passed over by one scan of each block rather than read."""
    for block in read_blocks(path):
        found = [m.group(0) for m in _SELF_LINE.finditer(_decode(block))]
        if found:
            yield from score_lines("\n".join(found))


# --- FASTA headers -----------------------------------------------------------

def protein_id(header):
    """The identifier protsieve and the similarity searches take from a FASTA
    header line (without its >): the text up to the first blank, |, tab,
    line feed or carriage return (or a NUL, where protsieve's line ends)."""
    return re.split(r"[ |\t\n\r\0]", header, maxsplit=1)[0]


def fasta_ids(path):
    """The protein identifier of every header line of a FASTA file, in order."""
    return [protein_id(line[1:]) for line in read_lines(path) if line.startswith(">")]


def proteome_digest(path, headers=False):
    """SHA-256 of a proteome's records, not of its bytes: each protein's
    identifier (with headers, its whole header line, for the annotation
    kinds that read genes there) and its residues, in file order. Line ends,
    compression, line wrapping and blanks at a line's ends make no
    difference; a changed identifier or residue does."""
    # Imported here: loading OpenSSL takes about 7 ms, which every
    # orthograft job and matrix conversion would spend for nothing.
    import hashlib

    digest = hashlib.sha256()
    with open_binary(path) as f:
        for raw in f:
            if raw.startswith(b">"):
                header = raw[1:].rstrip()
                key = header if headers else protein_id(_decode(header)).encode("utf-8", "surrogateescape")
                digest.update(b"\n>" + key + b"\n")
            else:
                digest.update(raw.strip())
    return digest.hexdigest()


def file_sha256(path):
    """SHA-256 of a file's bytes."""
    import hashlib

    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


# --- the append journal beside a target's ortholog table ---------------------

JOURNAL_SUFFIX = ".journal"
# The title the programs write, then the one earlier versions wrote: both
# are read.
JOURNAL_TITLES = (b"table append journal 1", b"orthograft append journal 1")
JOURNAL_TAIL = 4096
# orthograft reads a journal in pieces of 512 bytes up to the first piece
# past 4096 bytes; no journal of its own is that long.
JOURNAL_READ = 4096 + 512

Journal = collections.namedtuple("Journal", "length tail_crc32")


def _number_after(text, key, signed):
    at = text.find(key)
    if at < 0:
        return None
    m = re.match(rb"-?\d+" if signed else rb"\d+", text[at + len(key):])
    return int(m.group(0)) if m else None


def parse_journal(text):
    """The table length and checksum a journal records, or None when it is
    incomplete (its writer stopped before the block's first byte): it must
    begin with a title and end with a line "end", and hold a line
    "length N" (N >= 0) and a line "tail-crc32 N" in any order."""
    if not text.startswith(JOURNAL_TITLES) or not text.endswith(b"\nend\n"):
        return None
    length = _number_after(text, b"\nlength ", signed=True)
    crc = _number_after(text, b"\ntail-crc32 ", signed=False)
    if length is None or crc is None or length < 0 or length >= 2 ** 63:
        return None
    if crc >= 2 ** 64:
        return None
    return Journal(length, crc & 0xFFFFFFFF)


def journal_path(table):
    """The journal lies beside the file the table's path leads to."""
    return os.path.realpath(table) + JOURNAL_SUFFIX


def kept_length(table):
    """The length the table will have once orthograft has rolled back an
    append that was interrupted (its journal beside the table says so), or
    None when there is nothing to roll back: no journal, an incomplete one,
    or one whose checksum of the bytes before the recorded length no longer
    matches the table."""
    try:
        with open(journal_path(table), "rb") as f:
            journal = parse_journal(f.read(JOURNAL_READ))
    except OSError:
        return None
    if journal is None:
        return None
    with open(table, "rb") as f:
        f.seek(0, os.SEEK_END)
        if f.tell() < journal.length:
            return None
        start = max(0, journal.length - JOURNAL_TAIL)
        f.seek(start)
        tail = f.read(journal.length - start)
    return journal.length if zlib.crc32(tail) == journal.tail_crc32 else None


# --- the workflow's record of the species it added ---------------------------

# One JSON file per species, in the collection: what it was added from (the
# checksum of its proteome's records, that of its annotation, its settings),
# what was entered and, per target, whether its block is being appended or
# done. Records written before proteomes were known by their records hold
# the checksum of the proteome file's bytes instead (OLD_PROTEOME_KEY).
ADDITIONS_FOLDER = "additions"
PROTEOME_KEY = "proteome_records_sha256"
OLD_PROTEOME_KEY = "proteome_sha256"
IDENTITY_KEYS = (PROTEOME_KEY, "annotation_sha256", "annotation_kind", "gene_prefix", "settings")


def record_path(collection, name):
    return os.path.join(collection, ADDITIONS_FOLDER, f"{name}.json")


def read_record(collection, name):
    """The record of an added species, or None when there is none."""
    try:
        with open(record_path(collection, name), encoding="utf-8") as f:
            record = json.load(f)
    except FileNotFoundError:
        return None
    except (OSError, ValueError) as error:
        raise FormatError(f"{record_path(collection, name)}: unreadable record ({error})")
    if not isinstance(record, dict) or not isinstance(record.get("identity"), dict):
        raise FormatError(f"{record_path(collection, name)}: not a record of the workflow")
    return record


def identity_differences(recorded, wanted):
    """What differs between two identities of an addition, in words."""
    words = {PROTEOME_KEY: "proteome", "annotation_sha256": "annotation",
             "annotation_kind": "annotation kind", "gene_prefix": "gene prefix", "settings": "settings"}
    return [words[key] for key in IDENTITY_KEYS if recorded.get(key) != wanted.get(key)]


def current_identity(recorded, wanted, proteome):
    """The recorded identity as it is written today. An old one, holding the
    checksum of the proteome file's bytes, takes the checksum of the records
    of wanted when that file is the one recorded; otherwise it stays as it
    is, and differs from wanted in its proteome."""
    if PROTEOME_KEY in recorded or OLD_PROTEOME_KEY not in recorded:
        return recorded
    if file_sha256(proteome) != recorded[OLD_PROTEOME_KEY]:
        return recorded
    today = {key: value for key, value in recorded.items() if key != OLD_PROTEOME_KEY}
    today[PROTEOME_KEY] = wanted[PROTEOME_KEY]
    return today
