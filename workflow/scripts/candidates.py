#!/usr/bin/env python3
"""The ortholog candidates an addition hands to orthograft: a view of the
collection in which the score matrices between the added species S and a
target T hold only the hits of gene pairs that are best hits both ways.

  candidates.py matrices COLLECTION CONFIG_INI S T VIEW [--within F] [--evalue E]
  candidates.py config COLLECTION CONFIG_INI VIEW

orthograft weighs every hit between S and T as a candidate and accepts
those whose weight reaches one threshold. At close distance that lets in
paralogs from duplications older than the split (they score nearly as well
as the orthologs); at middle distance the threshold cuts through the
orthologs' weights. Established methods choose candidates by rank instead:
a pair is kept when each gene's score for the other is within the fraction
F of that gene's best score against the other species (reciprocal best
hits, with the co-orthologs of duplications after the split, which score
about as well, beside them); docs/workflow.md gives the measurements.

Scores are those orthograft would merge: per pair of genes (proteins are
taken to their genes through the gene info files), the largest score of
the lines of both matrices, S against T and T against S, whose E-value
passes orthograft's threshold E (the collection's [add] EVAL unless given).

`matrices` writes into VIEW the two matrices between S and T with every
line of a pair not kept left out, the rest of each file byte for byte and
in its order, and links to the collection's matrices of S and of T against
themselves. `config` writes VIEW/config.ini: the collection's, its score
matrix entry pointing into VIEW. It is made right before orthograft runs,
since other additions of the same run enter their species meanwhile.
orthograft runs in the collection folder with VIEW/config.ini: every other
file it reads or writes is the collection's own. The collection's matrices
are not changed. A line orthograft would not take as a result between S
and T (an unknown identifier, a field it cannot read) stays in the view.
"""

import argparse
import collections
import gzip
import itertools
import os
import sys

import thresholds
from formats import (KIND_OF_CODE, Config, FormatError, _decode, block_lines, fields, is_gzip, is_section_header,
                     open_binary, plain_columns, quick_score_line, read_blocks, read_evalue, read_gene_info,
                     read_lines, read_score_lines, read_self_score_lines, section_name, split_pattern)

# orthograft's E-value threshold when neither the command line nor [add] sets one.
DEFAULT_EVALUE = 1e-10


def add_evalue(config_path):
    """The E-value threshold of config.ini's [add] section, as orthograft
    takes it (the key's first four characters, the last entry winning), or
    the program's default."""
    value, section = DEFAULT_EVALUE, None
    for number, line in enumerate(read_lines(config_path), 1):
        if is_section_header(line):
            section = section_name(line, number)
            continue
        entry = fields(line, keep_empty=False)
        if section == "add" and len(entry) > 1 and entry[0][:4] == "EVAL":
            value = read_evalue(entry[1]) if read_evalue(entry[1]) is not None else value
    return value


def gene_map(config, info_path):
    """Every identifier of a gene info file to its gene."""
    return read_gene_info(info_path, config.protein_column, config.gene_column).ids


def line_result(line, first, second, evalue):
    """The gene pair (gene of the first map, gene of the second) a matrix
    line links when orthograft would merge it at this E-value threshold,
    with its score; None for any other line."""
    line = quick_score_line(line)
    if line.error or line.evalue > evalue:
        return None
    a, b = first.get(line.query), second.get(line.subject)
    return None if a is None or b is None else (a, b, line.score)


def block_results(text, first, second, evalue, columns=None):
    """line_result() of every line of a block of text (formats.read_blocks,
    decoded), in order; a block of lines of the usual form, nearly every
    one, in a few calls (formats.plain_columns, or its columns when
    given)."""
    if columns is None:
        columns = plain_columns(text)
    if columns is None:
        return [line_result(line, first, second, evalue) for line in block_lines(text)]
    queries, subjects, scores, evalues = columns
    return [None if e > evalue or a is None or b is None else (a, b, score)
            for a, b, score, e in zip(map(first.get, queries), map(second.get, subjects), scores, evalues)]


def results(path, first, second, evalue):
    for block in read_blocks(path):
        yield from block_results(_decode(block), first, second, evalue)


# The largest matrix whose lines make_view reads once and holds for its
# three passes: its bytes and a result per line take about four times the
# file's size, at most some 64 MiB for the pair's two matrices. A bacterial
# pair's matrices are a few MiB at most; a bigger one, or a compressed one,
# is read again at each pass, so that memory holds genes and kept pairs.
HELD_BYTES = 8 << 20


def matrix_blocks(path, first, second, evalue):
    """(block of bytes, its block_results) of every block of a matrix."""
    for block in read_blocks(path):
        yield block, block_results(_decode(block), first, second, evalue)


def matrix_reading(path, first, second, evalue, held=None):
    """A function that gives, at each call, matrix_blocks of the matrix;
    held, those blocks when they were made as the matrix was (graft.py),
    spares reading it."""
    if held is not None:
        return lambda: held
    if os.path.getsize(path) > HELD_BYTES or is_gzip(path):
        return lambda: matrix_blocks(path, first, second, evalue)
    held = list(matrix_blocks(path, first, second, evalue))
    return lambda: held


def oriented(found, swap):
    """(s gene, t gene, score) of every result; swap for a matrix of T
    against S."""
    for result in found:
        if result is not None:
            yield (result[1], result[0], result[2]) if swap else result


def best_scores(results):
    """Each gene's best score against the other species: a pair's score is
    the largest of its lines, so a gene's best is the largest of its lines."""
    best_s, best_t = {}, {}
    for a, b, score in results:
        if best_s.get(a, -1) < score:
            best_s[a] = score
        if best_t.get(b, -1) < score:
            best_t[b] = score
    return best_s, best_t


def kept_pairs(results, best_s, best_t, within):
    """The pairs with a line within `within` of both genes' best scores,
    which is their score being so, the score being the largest line's."""
    return {(a, b) for a, b, score in results if score >= within * best_s[a] and score >= within * best_t[b]}


def choose(scores, within):
    """The pairs of {(s gene, t gene): score} whose score is at least
    `within` times the best score of each of its two genes against the
    other species."""
    lines = [(a, b, score) for (a, b), score in scores.items()]
    return kept_pairs(lines, *best_scores(lines), within)


def view_matrix(view, config, a, b):
    """The view's matrix of a against b: named as in the collection, the
    folder part of the pattern's prefix replaced by the view."""
    _, middle, suffix = split_pattern(config.patterns.get("A", ""))
    return os.path.join(view, a + middle + b + suffix)


def write_view(source, target, first, second, evalue, kept, swap, reading=None):
    """Copies source to target without the result lines of pairs not kept;
    returns (lines kept, lines left out). reading, from matrix_reading, has
    the source's blocks and their results when they were read already."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    opener = gzip.open if source.endswith(".gz") else open
    tmp = target + ".tmp"
    counts = [0, 0]
    # The pairs as this matrix orients them, so that a line's pair is looked
    # up as it is.
    kept = {(b, a) for a, b in kept} if swap else kept
    with opener(tmp, "wb") as out:
        for block, found in matrix_blocks(source, first, second, evalue) if reading is None else reading():
            left = [pair is not None and pair[:2] not in kept for pair in found]
            out_of_view = sum(left)
            counts[0] += len(left) - out_of_view
            counts[1] += out_of_view
            if not out_of_view:
                out.write(block)
                continue
            # A line feed decodes to one and nothing else does: the block's
            # lines are those of its text. Only a block of the file's last
            # line alone lacks a line feed, and it was written or left out
            # whole above.
            lines = [line for line, gone in zip(block_lines(block), left) if not gone]
            if lines:
                out.write(b"\n".join(lines) + b"\n")
    os.replace(tmp, target)
    return counts


def view_config(config_path, view):
    """config.ini's text with every score matrix entry of [data] pointing
    into the view folder, the rest byte for byte."""
    out, section = [], None
    with open_binary(config_path) as f:
        text = f.read()
    for raw in text.split(b"\n"):
        line = _decode(raw)
        if is_section_header(line):
            section = section_name(line)
        elif section == "data":
            entry = fields(line, keep_empty=False)
            code = entry[0][:1] if entry else ""
            if code.isascii() and KIND_OF_CODE.get(code.upper()) == "A":
                prefix, middle, suffix = split_pattern(entry[1] if len(entry) > 1 else "")
                raw = f"A\t{os.path.join(view, '')}*{middle}*{suffix}".encode("utf-8", "surrogateescape")
        out.append(raw)
    return b"\n".join(out)


def link(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.lexists(target):
        os.unlink(target)
    os.symlink(os.path.abspath(source), target)


def write_config(collection, config_ini, view):
    if "*" in os.path.abspath(view):
        raise FormatError(f"{view}: a folder whose path holds '*' cannot be named in config.ini")
    os.makedirs(view, exist_ok=True)
    with open(os.path.join(view, "config.ini.tmp"), "wb") as f:
        f.write(view_config(os.path.join(collection, config_ini), os.path.abspath(view)))
    os.replace(os.path.join(view, "config.ini.tmp"), os.path.join(view, "config.ini"))


def window(config, collection, s, t):
    """The window of the pair from its divergence, and the divergence."""
    path = lambda a, b: os.path.join(collection, config.path("A", a, b))
    return window_of(*thresholds.divergence(read_score_lines(path(s, t)), read_score_lines(path(t, s)),
                                            read_self_score_lines(path(s, s))))


def window_of(measure, reciprocal):
    """The window that a divergence measure gives, and the measure (None
    when too few reciprocal best hits made it)."""
    return thresholds.automatic_within(measure, reciprocal), (measure if reciprocal >= thresholds.MIN_RECIPROCAL
                                                               else None)


def describe(s, t, kept, lines, left, within, configured, measure):
    """The log line of a view."""
    source = "configured" if configured else (
        "divergence not measured" if measure is None else f"from the divergence {measure:.3f}")
    return (f"candidates {s}-{t}: {kept} gene pairs kept (best hits both ways, within {within:g} of "
            f"the best score, {source}); {left} of {left + lines} matrix lines left out")


ViewInputs = collections.namedtuple("ViewInputs", "config evalue genes_s genes_t")


def view_inputs(collection, config_ini, s, t, evalue=None, config=None):
    """What a view reads besides the matrices: the collection's
    configuration (config when already read), the E-value threshold, the
    gene maps of S and T."""
    config_path = os.path.join(collection, config_ini)
    if config is None:
        config = Config(config_path)
    if evalue is None:
        evalue = add_evalue(config_path)
    genes_s = gene_map(config, os.path.join(collection, config.path("I", s)))
    genes_t = gene_map(config, os.path.join(collection, config.path("I", t)))
    return ViewInputs(config, evalue, genes_s, genes_t)


def matrix_genes(collection, s, t, inputs):
    """The absolute path of each matrix between S and T, with the gene maps
    of its queries and of its subjects and the E-value threshold: what
    block_results takes to read it for a view of these inputs."""
    path = lambda a, b: os.path.abspath(os.path.join(collection, inputs.config.path("A", a, b)))
    return {path(s, t): (inputs.genes_s, inputs.genes_t, inputs.evalue),
            path(t, s): (inputs.genes_t, inputs.genes_s, inputs.evalue)}


def make_view(collection, config_ini, s, t, view, within=None, evalue=None, inputs=None, held=None):
    """Writes the view's matrices; returns (pairs kept, lines kept, lines
    left out, window, divergence or None). inputs, from view_inputs, are
    not read again; held maps the absolute path of a matrix to its
    matrix_blocks for these inputs, made as it was converted, not read
    again either."""
    held = held or {}
    config = Config(os.path.join(collection, config_ini)) if inputs is None else inputs.config
    measure = None
    if within is None:
        within, measure = window(config, collection, s, t)
    if inputs is None:
        inputs = view_inputs(collection, config_ini, s, t, evalue, config)
    _, evalue, genes_s, genes_t = inputs
    in_coll = lambda *names: os.path.join(collection, config.path("A", *names))
    in_view = lambda a, b: view_matrix(view, config, a, b)
    # Three passes, so that memory holds genes and kept pairs, not every
    # pair of hits (but for small matrices, held: matrix_reading): the best
    # scores, the pairs kept, the views.
    forward_reading = matrix_reading(in_coll(s, t), genes_s, genes_t, evalue,
                                     held.get(os.path.abspath(in_coll(s, t))))
    backward_reading = matrix_reading(in_coll(t, s), genes_t, genes_s, evalue,
                                      held.get(os.path.abspath(in_coll(t, s))))
    flat = lambda reading: itertools.chain.from_iterable(found for _, found in reading())
    both = lambda: itertools.chain(oriented(flat(forward_reading), False), oriented(flat(backward_reading), True))
    best_s, best_t = best_scores(both())
    kept = kept_pairs(both(), best_s, best_t, within)
    os.makedirs(view, exist_ok=True)
    forward = write_view(in_coll(s, t), in_view(s, t), genes_s, genes_t, evalue, kept, False, forward_reading)
    backward = write_view(in_coll(t, s), in_view(t, s), genes_t, genes_s, evalue, kept, True, backward_reading)
    link(in_coll(s, s), in_view(s, s))
    link(in_coll(t, t), in_view(t, t))
    return len(kept), forward[0] + backward[0], forward[1] + backward[1], within, measure


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    matrices = commands.add_parser("matrices")
    config = commands.add_parser("config")
    for command in (matrices, config):
        command.add_argument("collection")
        command.add_argument("config_ini")
    matrices.add_argument("s")
    matrices.add_argument("t")
    for command in (matrices, config):
        command.add_argument("view")
    matrices.add_argument("--within", type=float)
    matrices.add_argument("--evalue", type=float)
    args = parser.parse_args(argv)
    if args.command == "matrices" and args.within is not None and not 0 < args.within <= 1:
        parser.error("--within takes a fraction above 0, at most 1")
    try:
        if args.command == "config":
            write_config(args.collection, args.config_ini, args.view)
            return 0
        kept, lines, left, within, measure = make_view(args.collection, args.config_ini, args.s, args.t, args.view,
                                             args.within, args.evalue)
    except (FormatError, OSError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    print(describe(args.s, args.t, kept, lines, left, within, args.within is not None, measure), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
