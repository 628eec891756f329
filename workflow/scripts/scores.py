#!/usr/bin/env python3
"""Turns DIAMOND (or BLAST) tabular output into an orthograft score matrix.

  scores.py SEARCH_OUTPUT MATRIX [--self-check FASTA]

SEARCH_OUTPUT has the columns qseqid, sseqid, bitscore, evalue (DIAMOND's
--outfmt 6 qseqid sseqid bitscore evalue). Each line becomes
"query TAB subject TAB score TAB E-value" with the bit score rounded to a
whole number (orthograft reads whole scores); identifiers and E-values are
copied as they are, self hits included, in the search's order. A MATRIX
name ending in .gz is written gzip-compressed. With --self-check, the
proteins of FASTA (a search of a species against itself) that have no hit
against themselves are counted on standard error: orthograft cannot weigh
their genes' links.
"""

import argparse
import gzip
import itertools
import operator
import os
import re
import sys

from formats import DECIMAL, DECIMAL_CHARACTERS, INFINITY, fasta_ids, open_text, tab_cells


class ScoreError(Exception):
    """A fault of the search output: its messages name that file."""


def convert_line(line, number):
    """One matrix line (with its line feed) from one search output line."""
    fields = line.rstrip("\r\n").split("\t")
    if len(fields) < 4 or not fields[0] or not fields[1]:
        raise ScoreError(f"line {number}: expected qseqid, sseqid, bitscore, evalue")
    query, subject, bits, evalue = fields[:4]
    try:
        score = float(bits)
        e = float(evalue)
    except ValueError:
        raise ScoreError(f"line {number}: bit score {bits!r} or E-value {evalue!r} is not a number")
    # Written this way round, NaN fails too.
    if not (0 <= score <= 2147483647 and e >= 0):
        raise ScoreError(f"line {number}: bit score {bits} or E-value {evalue} out of range")
    # Half up, not to even: 40.5 and 41.5 both move up, as awk's printf does not.
    return f"{query}\t{subject}\t{int(score + 0.5)}\t{evalue}\n", query, subject


# Lines converted at a time: the usual ones in a few calls per batch
# rather than a Python loop per line (plain_conversion). Bigger batches are
# converted more slowly per line, as their pieces no longer fit in the
# processor's caches.
BATCH = 1 << 10
# E-values, tab-separated, that float() reads as non-negative numbers:
# checked in one call rather than converted one by one, since the matrix
# takes them as written.
_EVALUES = re.compile(rf"{DECIMAL}(?:\t{DECIMAL})*")


def plain_conversion(batch):
    """(matrix text, self-hit queries, its columns: queries, subjects, whole
    scores, E-values as written) of a batch of search output lines when
    every line has the usual form, which convert_line turns into exactly
    this; None when one has not. The usual form: each line ends in a
    line feed (the file's last may not) and has four fields, the identifiers
    not empty, the bit score made of the characters of decimal numbers only
    (so that float() reads no blanks, underscores, nan or inf) and in range,
    the E-value a decimal number without sign."""
    text = "".join(batch)
    ends = sum(map(str.endswith, batch, itertools.repeat("\n")))
    if (text.count("\n") != ends or ends < len(batch) - (not text.endswith("\n"))
            or set(map(str.count, batch, itertools.repeat("\t"))) != {3}):
        return None
    cells = tab_cells(text)
    queries, subjects, bits, evalues = cells[0::4], cells[1::4], cells[2::4], cells[3::4]
    if "" in queries or "" in subjects or not _EVALUES.fullmatch("\t".join(evalues)):
        return None
    numbers = "".join(bits)
    if not numbers.isascii() or numbers.encode("ascii").translate(None, DECIMAL_CHARACTERS):
        return None
    try:
        scores = list(map(float, bits))
    except ValueError:
        return None
    if min(scores) < 0 or max(scores) > 2147483647:
        return None
    # score + 0.5 as in convert_line: 0.5 + score is the same sum.
    rounded = list(map(int, map((0.5).__add__, scores)))
    matrix = "\n".join(map("\t".join, zip(queries, subjects, map(str, rounded), evalues))) + "\n"
    return (matrix, set(itertools.compress(queries, map(operator.eq, queries, subjects))),
            (queries, subjects, rounded, evalues))


def read_columns(matrix, columns):
    """formats.plain_columns(matrix) of a batch's matrix text from the
    columns plain_conversion made it of, without reading it again. Every
    field has no tab, the identifiers are not empty, the scores are whole
    numbers without sign and the E-values decimal numbers without sign: the
    matrix reader takes the lines as plain unless an identifier begins with
    a blank, a score has more than nine digits or an E-value overflows
    (None then, and the text is read line by line)."""
    queries, subjects, rounded, evalues = columns
    if matrix[:1] == " " or "\t " in matrix or "\n " in matrix or max(rounded) > 999999999:
        return None
    evalues = list(map(float, evalues))
    if INFINITY in evalues:
        return None
    return queries, subjects, rounded, evalues


def convert(lines, out, each=None):
    """Writes the matrix of the search output lines to out; returns the
    number of lines and the set of queries with a hit against themselves.
    each, when given, is called with the text of every batch of the matrix
    and its formats.plain_columns when they are known without reading it
    (read_columns; None otherwise), so that a caller uses the matrix
    without reading the file."""
    count = 0
    self_hits = set()
    lines = iter(lines)
    done = 0
    while True:
        batch = list(itertools.islice(lines, BATCH))
        if not batch:
            break
        plain = plain_conversion(batch)
        if plain is not None:
            out.write(plain[0])
            self_hits |= plain[1]
            count += len(batch)
            if each is not None:
                each(plain[0], read_columns(plain[0], plain[2]))
        else:
            text = []
            for number, line in enumerate(batch, done + 1):
                if not line.strip():
                    continue
                line_text, query, subject = convert_line(line, number)
                if query == subject:
                    self_hits.add(query)
                out.write(line_text)
                text.append(line_text)
                count += 1
            if each is not None and text:
                each("".join(text), None)
        done += len(batch)
    return count, self_hits


def search_lines(path):
    """The lines of the search output; a failure to read them is a fault of
    that file, told apart from a failure to write the matrix (a full disk
    is the matrix's device, not the search's)."""
    try:
        with open_text(path) as src:
            yield from src
    except (OSError, EOFError) as error:
        raise ScoreError(getattr(error, "strerror", None) or str(error))


def make(search, matrix, self_check=None, each=None):
    """The command's work, its report on standard error; its exit status.
    each as convert takes it."""
    folder = os.path.dirname(os.path.abspath(matrix))
    tmp = os.path.join(folder, "." + os.path.basename(matrix) + ".tmp")
    try:
        os.makedirs(folder, exist_ok=True)
        opener = gzip.open if matrix.endswith(".gz") else open
        with opener(tmp, "wt", encoding="utf-8", newline="") as out:
            count, self_hits = convert(search_lines(search), out, each)
        os.replace(tmp, matrix)
    except (ScoreError, OSError) as error:
        if os.path.exists(tmp):
            os.unlink(tmp)
        if isinstance(error, ScoreError):
            print(f"error: {search}: {error}", file=sys.stderr)
        else:
            print(f"error: cannot write {matrix}: {error.strerror or error}", file=sys.stderr)
        return 1
    print(f"{matrix}: {count} lines", file=sys.stderr)
    if self_check:
        missing = [p for p in fasta_ids(self_check) if p not in self_hits]
        if missing:
            print(f"warning: {len(missing)} proteins have no hit against themselves "
                  f"(e.g. {', '.join(missing[:5])}); orthograft reports their genes as "
                  f"'No self record' when no other protein of the gene has one", file=sys.stderr)
        else:
            print("every protein has a hit against itself", file=sys.stderr)
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("search")
    parser.add_argument("matrix")
    parser.add_argument("--self-check", metavar="FASTA")
    args = parser.parse_args(argv)
    return make(args.search, args.matrix, args.self_check)


if __name__ == "__main__":
    sys.exit(main())
