#!/usr/bin/env python3
"""One orthograft run of an addition, from its ortholog candidates and
weight thresholds to its counts, in one process.

  graft.py S T --collection FOLDER --config-ini CONFIG_INI --log LOG
           --matrices S_T T_S S_S --config CONFIG_PATH [--orth X] [--para Y]
           --candidates all|reciprocal --thresholds OUT.tsv
           [--view VIEW --candidates-log LOG [--within F] [--evalue E]]
           --target-table TABLE --written-to TABLE [--folder FOLDER]
           --gene-column NAME --orthograft-config CONFIG
           --results OUT.tsv --orthograft PROGRAM [--option=OPTION...]
           [--convert SEARCH_OUTPUT MATRIX LOG...]
           [--search-log SEARCH_LOG --stall SECONDS --tries N --search COMMAND...]

The steps, each as its own command does it: with --search (which takes the
rest of the command line), the pair's search runs first, as watch.py runs
it (restarted when it stalls), its output and error appended to
SEARCH_LOG; when it fails, graft.py exits with its status (1 when every try
stalled), and writes nothing else but a line in LOG that says so. Then each --convert makes a
matrix of the pair from a search output (scores.py, whose report goes to
that LOG); the pair's divergence, measured
once, gives the weight thresholds (thresholds.py) and, with --view, the
window of the candidates' view (candidates.py matrices, whose line goes to
the candidates log); then, inside the collection folder, the record says
whether orthograft is still to append S's block to the target's table (a job
stopped after orthograft finished is not to append it twice; collection.py
begin-target); the view's configuration is written (candidates.py config);
orthograft runs with the --option values, then the thresholds, S and T and
the configuration CONFIG; the record marks the target done (collection.py
end-target); the counts go to the results file (results.py). LOG receives
what each step reports, as the commands would write it; orthograft's output
reads there as on a terminal (plain_log.py). A matrix converted here is
not read back: the divergence and the view take its lines as the conversion
makes them (up to HELD_TEXT for the view). The paths given before the
collection folder is entered (the matrices, CONFIG_PATH, the logs, the
thresholds and results files, VIEW, the search output) are taken from the folder graft.py is
started in; TABLE, FOLDER and CONFIG inside the collection. One process and
one job in place of nine processes and three jobs: an addition against
hundreds of targets starts these steps once per target.
"""

import argparse
import contextlib
import itertools
import os
import subprocess
import sys

import candidates
import collection
import results
import scores
import thresholds
import watch
from formats import Config, FormatError, line_blocks, read_score_lines, read_self_score_lines, score_lines
from plain_log import plain_line, plain_text


def arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("s")
    parser.add_argument("t")
    for name in ("--collection", "--config-ini", "--log", "--config", "--candidates", "--thresholds",
                 "--target-table", "--written-to", "--gene-column", "--orthograft-config", "--results",
                 "--orthograft"):
        parser.add_argument(name, required=True)
    parser.add_argument("--matrices", nargs=3, required=True)
    parser.add_argument("--orth", type=float)
    parser.add_argument("--para", type=float)
    parser.add_argument("--folder")
    parser.add_argument("--view")
    parser.add_argument("--candidates-log")
    parser.add_argument("--within", type=float)
    parser.add_argument("--evalue", type=float)
    parser.add_argument("--convert", nargs=3, action="append", default=[],
                        metavar=("SEARCH_OUTPUT", "MATRIX", "LOG"))
    parser.add_argument("--option", dest="options", action="append", default=[],
                        help="an option of orthograft, given as --option=-G0")
    parser.add_argument("--search-log")
    parser.add_argument("--stall", type=float)
    parser.add_argument("--tries", type=int)
    parser.add_argument("--search", nargs=argparse.REMAINDER,
                        help="the search command, restarted when it stalls (watch.py); the last option")
    args = parser.parse_args(argv)
    if args.view is not None and args.candidates_log is None:
        parser.error("--view needs --candidates-log")
    if args.search is not None and (not args.search or None in (args.search_log, args.stall, args.tries)):
        parser.error("--search needs a command, --search-log, --stall and --tries")
    for name in ("log", "config", "thresholds", "results", "view", "candidates_log"):
        if getattr(args, name) is not None:
            setattr(args, name, os.path.abspath(getattr(args, name)))
    args.matrices = [os.path.abspath(path) for path in args.matrices]
    args.convert = [[os.path.abspath(path) for path in paths] for paths in args.convert]
    return args


def weights(args, measure, reciprocal, log):
    """The -O and -P options of the pair (thresholds.py)."""
    collection_values = thresholds.collection_thresholds(Config(args.config))
    chosen = thresholds.decide({"orth": args.orth, "para": args.para}, measure, reciprocal, collection_values,
                               args.candidates)
    with open(args.thresholds, "w", encoding="utf-8") as f:
        f.write(thresholds.row(measure, reciprocal, chosen))
    print(thresholds.describe(measure, reciprocal, chosen), file=log, flush=True)
    return thresholds.options(chosen).split()


def view(args, measure, reciprocal, inputs, held):
    """The view of the chosen candidates (candidates.py matrices), its
    window from the divergence already measured, its inputs and the
    matrices converted taken from memory when there (prepare); its line
    goes to the candidates log."""
    with open(args.candidates_log, "w", encoding="utf-8") as log:
        try:
            within, shown = candidates.window_of(measure, reciprocal)
            if args.within is not None:
                within, shown = args.within, None
            kept, lines, left, within, _ = candidates.make_view(args.collection, args.config_ini, args.s, args.t,
                                                                args.view, within, args.evalue, inputs, held)
        except (FormatError, OSError) as error:
            print(f"error: {error}", file=log)
            raise
        print(candidates.describe(args.s, args.t, kept, lines, left, within, args.within is not None, shown),
              file=log)


def run_orthograft(args, chosen, log):
    """orthograft's output into the log as a terminal shows it; its exit
    status."""
    command = [args.orthograft, *args.options, *chosen, args.s, args.t, args.orthograft_config]
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT) as process:
        # The whole lines of what the pipe holds at a time, written and
        # flushed together: the log still follows orthograft as it runs, but
        # thousands of lines of warnings cost a few writes, not a write and a
        # loop over the characters of each. A line feed is never part of a
        # UTF-8 sequence, so whole lines decode together as one by one.
        for block in line_blocks(process.stdout.read1, 1 << 16):
            text = block.decode("utf-8", "surrogateescape")
            log.write(plain_text(text) if block.endswith(b"\n") else plain_line(text))
            log.flush()
    return process.returncode


# The largest matrix whose lines a conversion keeps in memory for the
# view, in characters, as candidates.py holds a matrix read from its file
# (HELD_BYTES); a bigger one the view reads from its file again.
HELD_TEXT = candidates.HELD_BYTES


class Converted:
    """What the divergence and the view take of a matrix, made from its
    batches as the conversion writes them, so that the matrix is not read
    again: the best hits of its lines and, given the view's reading of them
    (candidates.matrix_genes) and up to HELD_TEXT, its
    candidates.matrix_blocks."""

    def __init__(self, reading):
        self.best, self.size, self.reading = {}, 0, reading
        self.blocks = None if reading is None else []

    def __call__(self, text, columns):
        lines = score_lines(text) if columns is None else zip(*columns, itertools.repeat(None))
        thresholds.best_hits(lines, self.best)
        if self.blocks is None:
            return
        self.size += len(text)
        if self.size > HELD_TEXT:
            self.blocks = None
            return
        # The text was written to the file as UTF-8: these are its bytes.
        self.blocks.append((text.encode("utf-8"), candidates.block_results(text, *self.reading, columns)))


def prepare(args):
    """The view's inputs (candidates.view_inputs), read before the matrices
    are made so that each batch of theirs is read for the view as it is
    made; None without a view, or when one of them cannot be read: the view
    then reads them itself in its turn, and reports the fault as it would
    have."""
    if args.view is None:
        return None
    try:
        return candidates.view_inputs(args.collection, args.config_ini, args.s, args.t, args.evalue)
    except Exception:
        # Whatever the fault, the view meets it again where it always did.
        return None


def make_matrix(search, matrix, matrix_log, log, converted, reading):
    """A matrix from its search output, as scores.py makes it, its report in
    its own log, what the steps after take of it in converted (by its path,
    reading as Converted takes it); whether it was made."""
    converted[matrix] = Converted(reading.get(matrix))
    with open(matrix_log, "w", encoding="utf-8") as out, contextlib.redirect_stderr(out):
        made = scores.make(search, matrix, each=converted[matrix]) == 0
    if not made:
        print(f"error: {matrix} was not made (see {matrix_log})", file=log)
    return made


def graft(args, log):
    """The steps in order; the exit status of the first that fails."""
    inputs = prepare(args)
    reading = {} if inputs is None else candidates.matrix_genes(args.collection, args.s, args.t, inputs)
    converted = {}
    if not all(make_matrix(*paths, log, converted, reading) for paths in args.convert):
        return 1
    s_t, t_s, s_s = args.matrices
    best = lambda path: converted[path].best if path in converted else thresholds.best_hits(read_score_lines(path))
    measure, reciprocal = thresholds.divergence_of(best(s_t), best(t_s),
                                                   thresholds.self_scores(read_self_score_lines(s_s)))
    chosen = weights(args, measure, reciprocal, log)
    if args.view is not None:
        view(args, measure, reciprocal, inputs,
             {path: c.blocks for path, c in converted.items() if c.blocks is not None})
    converted = None
    os.chdir(args.collection)
    # A species added by the workflow has no ortholog table until it is
    # first a target, and orthograft reads the target's table.
    open(args.target_table, "a").close()
    if args.folder is not None:
        os.makedirs(args.folder, exist_ok=True)
    state = collection.begin_target(".", args.s, args.t, args.written_to, args.gene_column)
    if state == "append":
        if args.view is not None:
            candidates.write_config(".", args.config_ini, args.view)
        status = run_orthograft(args, chosen, log)
        if status != 0:
            return 1
    else:
        print(f"{args.written_to}: the block of {args.s} was appended before this job was stopped", file=log)
    collection.end_target(".", args.s, args.t, args.written_to)
    row = results.counts(Config(args.config_ini), args.s, args.t, args.written_to)
    with open(args.results, "w", encoding="utf-8") as f:
        f.write("\t".join(results.COLUMNS) + "\n" + "\t".join(str(row[c]) for c in results.COLUMNS) + "\n")
    return 0


def search(args):
    """The pair's search, as `watch.py STALL TRIES COMMAND... >> SEARCH_LOG
    2>&1` runs it; its exit status."""
    with open(args.search_log, "ab") as log:
        try:
            return watch.watch(args.search, args.stall, args.tries, log)
        except OSError as error:
            log.write(f"graft.py: cannot run {args.search[0]}: {error}\n".encode("utf-8", "backslashreplace"))
            return 1


def main(argv=None):
    args = arguments(argv)
    if args.search is not None:
        status = search(args)
        if status != 0:
            # Snakemake shows a failed job's logs in turn up to the first
            # that is missing or empty, and this one comes first.
            with open(args.log, "w", encoding="utf-8", errors="surrogateescape") as log:
                print(f"error: the search of {args.s} against {args.t} failed (exit code {status}); "
                      f"its log: {args.search_log}", file=log)
            return status
    with open(args.log, "w", encoding="utf-8", errors="surrogateescape", newline="") as log:
        try:
            return graft(args, log)
        except (FormatError, collection.CollectionError, OSError) as error:
            print(f"error: {error}", file=log)
            return 1


if __name__ == "__main__":
    sys.exit(main())
