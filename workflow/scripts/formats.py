"""The collection's file formats, read as orthograft and protsieve read them.

One reader per format, used by every script of the workflow and by the
Snakefile: orthograft's configuration file (config.ini), protsieve's
species list, gene info files, protein identifiers of FASTA headers, and
orthograft's append journal. tests/formats/ holds the cases both these
readers and the programs' own must agree on.
"""

import gzip
import os
import re
import zlib


class FormatError(Exception):
    pass


def open_text(path):
    """Opens a plain or gzip-compressed text file (told apart by its first bytes)."""
    with open(path, "rb") as f:
        magic = f.read(2)
    if magic == b"\x1f\x8b":
        return gzip.open(path, "rt", encoding="utf-8", errors="surrogateescape", newline="")
    return open(path, "r", encoding="utf-8", errors="surrogateescape", newline="")


def is_gzip(path):
    with open(path, "rb") as f:
        return f.read(2) == b"\x1f\x8b"


def _section_name(line):
    if not line.startswith("["):
        return None
    end = line.rfind("]")
    return line[1:end] if end > 0 else line[1:]


def _is_comment(line):
    s = line.strip(" \t\r\n")
    return s == "" or s.startswith(";") or s.startswith("//")


def _first_fields(line):
    # Only the first two tab-separated fields count; blanks in front of a
    # field are dropped and a field starting with // is empty.
    fields = [f.lstrip(" ").rstrip("\r\n") for f in line.split("\t")[:2]]
    return ["" if f.startswith("//") else f for f in fields]


def protein_id(header):
    """The identifier protsieve and the similarity searches take from a FASTA
    header line (without its >): the text up to the first blank, |, tab,
    line feed or carriage return."""
    return re.split(r"[ |\t\n\r]", header, maxsplit=1)[0]


# UniProt's FASTA headers: >db|ACCESSION|ENTRY_NAME PROTEIN OS=... OX=... [GN=...] PE=... SV=...
# (db sp or tr; isoforms ACCESSION-N). protein_id would cut all of them to
# "sp" or "tr".
UNIPROT_HEADER = re.compile(r"^(?:sp|tr)\|([^|\s]+)\|")


def uniprot_header(header):
    """The header with the accession as its identifier: sp|P51587|BRCA2_HUMAN ...
    becomes P51587 sp|P51587|BRCA2_HUMAN ...; any other header stays as it is."""
    m = UNIPROT_HEADER.match(header)
    return f"{m.group(1)} {header}" if m else header


class Config:
    """orthograft's configuration file: [data] patterns, [fields], [species]."""

    def __init__(self, path):
        self.file = path
        self.patterns = {}
        self.fields = []
        self.species = []      # every entry, switched-off ones with their *
        section = None
        with open_text(path) as f:
            for line in f:
                name = _section_name(line)
                if name is not None:
                    section = name.lower()
                    continue
                if _is_comment(line) or section is None:
                    continue
                fields = _first_fields(line)
                if section == "data":
                    if fields[0] and len(fields) > 1:
                        self.patterns[fields[0][0].upper().replace("H", "O")] = fields[1]
                elif section == "fields":
                    if fields[0]:
                        self.fields.append(fields[0])
                elif section == "species":
                    if fields[0]:
                        self.species.append(fields[0])
        if len(self.fields) < 2:
            raise FormatError(f"{path}: [fields] must name the protein and the gene column")

    @property
    def protein_column(self):
        return self.fields[0]

    @property
    def gene_column(self):
        return self.fields[1]

    def active_species(self):
        return [s for s in self.species if not s.startswith("*")]

    def path(self, code, *names):
        """Path of a file of kind code (I, O, P, A, M) for one or two species,
        relative to the collection folder, composed as orthograft composes it."""
        pattern = self.patterns.get(code)
        if pattern is None:
            return "".join(names)
        parts = pattern.split("*")
        if len(parts) - 1 != len(names):
            raise FormatError(
                f"{self.file}: the {code} pattern {pattern!r} needs {len(parts) - 1} species names")
        out = parts[0]
        for name, text in zip(names, parts[1:]):
            out += name + text
        return out

    def ortholog_folder(self):
        """The folder part of the O pattern, where orthograft puts -W files."""
        pattern = self.patterns.get("O", "*")
        head = pattern[:pattern.index("*")] if "*" in pattern else pattern
        return head[:head.rfind("/") + 1]


def read_species_list(path):
    """protsieve's species list as (name, file) pairs in list order."""
    entries = []
    with open_text(path) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if number == 1 or not line or line[0] in ";#":
                continue
            fields = line.split("\t")
            if len(fields) < 2 or not fields[1]:
                raise FormatError(f"{path}: line {number} has no file name")
            entries.append((fields[0], fields[1]))
    return entries


def gene_info_pairs(info_path, config):
    """(protein, gene) of every line of a gene info file that names a
    protein, in file order; the gene may be empty."""
    pairs = []
    with open_text(info_path) as f:
        header = f.readline().rstrip("\r\n").split("\t")
        if "" in header:
            header = header[:header.index("")]
        try:
            columns = [header.index(config.protein_column), header.index(config.gene_column)]
        except ValueError:
            raise FormatError(f"{info_path}: the header lacks the columns of [fields]")
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) > columns[0] and fields[columns[0]]:
                pairs.append((fields[columns[0]], fields[columns[1]] if columns[1] < len(fields) else ""))
    return pairs


def identifiers(info_path, config):
    """Every gene and protein identifier of a gene info file."""
    ids = set()
    for protein, gene in gene_info_pairs(info_path, config):
        ids.add(protein)
        if gene:
            ids.add(gene)
    return ids


JOURNAL_TITLE = "orthograft append journal 1"
JOURNAL_TAIL = 4096


def kept_length(table):
    """The length the table will have once orthograft has rolled back an
    append that was interrupted (its journal beside the table says so), or
    None when there is nothing to roll back. Mirrors orthograft's own test:
    a complete journal whose checksum of the bytes before the recorded
    length still matches the table."""
    journal = os.path.realpath(table) + ".journal"
    try:
        with open(journal, "rb") as f:
            text = f.read(4097).decode("ascii")
    except (OSError, UnicodeDecodeError):
        return None
    m = re.match(re.escape(JOURNAL_TITLE) + r"\nlength (\d+)\ntail-crc32 (\d+)\n(?:.*\n)?end\n$", text, re.S)
    if not m:
        return None
    length, crc = int(m.group(1)), int(m.group(2))
    with open(table, "rb") as f:
        f.seek(0, os.SEEK_END)
        if f.tell() < length:
            return None
        f.seek(max(0, length - JOURNAL_TAIL))
        tail = f.read(length - max(0, length - JOURNAL_TAIL))
    return length if zlib.crc32(tail) == crc else None
