#!/usr/bin/env python3
"""The collection's own files, as orthograft and protsieve read them.

Used by the Snakefile (paths of every file of a species or pair) and as a
command:

  collection.py enter COLLECTION CONFIG_INI SPECIES_LIST PROTEIN_FOLDER NAME PROTEOME FILE
      copy the proteome to PROTEIN_FOLDER/FILE and enter NAME in the
      configuration's [species] and in protsieve's species list; a second
      run with the same arguments changes nothing
  collection.py check-block TABLE TARGET SOURCE GENE_COLUMN
      fail when TABLE already holds the ortholog block of SOURCE
"""

import fcntl
import gzip
import io
import os
import shutil
import sys
import tempfile

from formats import (FormatError, Config, fields, identifiers, is_comment, is_section_header,
                     kept_length, open_text, read_species_list, section_name)

LOCK_NAME = ".workflow.lock"


CollectionError = FormatError


def _make_anew(path, fill, keep_mode):
    """Makes path through a temporary file beside it, filled by fill(tmp) and
    renamed over it; with keep_mode an existing file's mode is kept."""
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=".tmp.")
    os.close(fd)
    try:
        fill(tmp)
        if keep_mode and os.path.exists(path):
            shutil.copymode(path, tmp)
        else:
            os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def _replace(path, text):
    """Writes text to path through a temporary file renamed over it."""
    def fill(tmp):
        with open(tmp, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
            f.write(text)
    _make_anew(path, fill, keep_mode=True)


def _read_text(path):
    with open_text(path) as f:
        return f.read()


def config_with(path, name):
    """The text of the configuration with name entered at the end of its last
    [species] section (so that it becomes the last species), or None when
    name is already there. Sections and entries are told apart as orthograft
    tells them (config.ini must have been read by Config before); only a
    section named exactly "species" counts."""
    lines = _read_text(path).split("\n")  # line feeds only: a CR is part of the line
    section = None
    insert_at = None
    for index, line in enumerate(lines):
        if is_section_header(line):
            section = section_name(line, index + 1)
            if section == "species":
                insert_at = index + 1
            continue
        if section != "species" or is_comment(line):
            continue
        entry = fields(line, keep_empty=False)
        entry = entry[0] if entry else ""
        if entry == name:
            return None
        if entry == "*" + name:
            raise CollectionError(f"{path}: {name} is switched off in [species] (*{name}); "
                                  "switch it on or remove that line")
        insert_at = index + 1
    if insert_at is None:
        raise CollectionError(f"{path}: no [species] section")
    if lines[-1] == "":
        lines.pop()  # the text ended with a line feed
    lines.insert(insert_at, name)
    return "\n".join(lines) + "\n"


def species_list_with(path, name, fasta):
    """The text of protsieve's list with "name TAB fasta" appended, or None
    when name is already listed with that file."""
    for entry, file_name in read_species_list(path):
        if entry == name:
            if file_name != fasta:
                raise CollectionError(f"{path}: {name} is listed with file {file_name}, "
                                      f"the workflow gives it {fasta}")
            return None
    text = _read_text(path)
    if text and not text.endswith("\n"):
        text += "\n"
    if not text:
        text = "species\tfasta\n"
    return text + f"{name}\t{fasta}\n"


def copy_if_different(source, destination):
    """Copies source to destination unless the two are already byte-identical."""
    if os.path.exists(destination) and os.path.getsize(source) == os.path.getsize(destination):
        with open(source, "rb") as a, open(destination, "rb") as b:
            while True:
                x, y = a.read(1 << 20), b.read(1 << 20)
                if x != y:
                    break
                if not x:
                    return False
    os.makedirs(os.path.dirname(destination) or ".", exist_ok=True)
    _make_anew(destination, lambda tmp: shutil.copyfile(source, tmp), keep_mode=False)
    return True


def check_identifiers(collection, config, name):
    """Fails when a gene or protein identifier of name is already used by
    another species of the collection: orthograft keeps an identifier's
    first meaning, so the clash would silently lose links."""
    own = identifiers(os.path.join(collection, config.path("I", name)), config)
    for other in config.active_species():
        if other == name:
            continue
        path = os.path.join(collection, config.path("I", other))
        if not os.path.exists(path):
            continue
        shared = own & identifiers(path, config)
        if shared:
            sample = ", ".join(sorted(shared)[:5])
            raise CollectionError(
                f"{len(shared)} identifiers of {name} are already used by {other} ({sample}); "
                f"give {name} a gene_prefix, or rename its proteins")


def enter(collection, config_name, list_name, protein_folder, name, proteome, fasta):
    """Copies the proteome into the collection and enters the species in both
    lists, holding the collection's lock so that concurrent entries of other
    species cannot lose each other's lines."""
    lock_path = os.path.join(collection, LOCK_NAME)
    with open(lock_path, "a") as lock:
        fcntl.lockf(lock, fcntl.LOCK_EX)
        config_path = os.path.join(collection, config_name)
        config = Config(config_path)
        check_identifiers(collection, config, name)
        # Every refusal comes before the first change.
        list_path = os.path.join(collection, list_name)
        new_list = species_list_with(list_path, name, fasta)
        new_config = config_with(config_path, name)
        copied = copy_if_different(proteome, os.path.join(collection, protein_folder, fasta))
        for path, text in ((list_path, new_list), (config_path, new_config)):
            if text is not None:
                _replace(path, text)
        in_list, in_config = new_list is not None, new_config is not None
    print(f"{name}: proteome {'copied to' if copied else 'already in'} {protein_folder}/{fasta}; "
          f"{'entered in' if in_list else 'already in'} {list_name}; "
          f"{'entered in' if in_config else 'already in'} [species] of {config_name}")


def block_header(target, source, gene_column):
    return f"{target} {gene_column}\t{source} {gene_column}"


def _kept_lines(table):
    """The table's lines as orthograft will see them: rows of an interrupted
    append, which it rolls back before anything else, left out."""
    length = kept_length(table)
    if length is None:
        return open_text(table)
    with open(table, "rb") as f:
        data = f.read(length)
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return io.StringIO(data.decode("utf-8", "surrogateescape"), newline="")


def _is_block_header(line):
    # A header row names a species and a column: a blank in its first field.
    return " " in line.split("\t", 1)[0]


def find_block(table, target, source, gene_column):
    """Line number of the header row of source's block in table, or 0."""
    wanted = block_header(target, source, gene_column)
    with _kept_lines(table) as lines:
        for number, line in enumerate(lines, 1):
            if line.rstrip("\n") == wanted:
                return number
    return 0


def block_rows(table, target, source, gene_column):
    """The rows (target gene, source gene) of source's block in table: from
    its header row to the next header row or the end; None without one."""
    wanted = block_header(target, source, gene_column)
    rows = None
    with _kept_lines(table) as lines:
        for line in lines:
            line = line.rstrip("\n")
            if rows is None:
                if line == wanted:
                    rows = []
            elif _is_block_header(line):
                break
            else:
                rows.append(tuple(line.split("\t")[:2]))
    return rows


def main(argv):
    try:
        if len(argv) == 8 and argv[0] == "enter":
            enter(*argv[1:])
            return 0
        if len(argv) == 5 and argv[0] == "check-block":
            table, target, source, column = argv[1:]
            line = find_block(table, target, source, column) if os.path.exists(table) else 0
            if line:
                print(f"{table} already holds the orthologs of {source} (block header in line {line}): "
                      f"adding {source} again would append them twice. Remove that block "
                      f"(see docs/workflow.md) or set append: false.", file=sys.stderr)
                return 1
            return 0
    except (CollectionError, OSError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
