#!/usr/bin/env python3
"""The collection's own files, as orthograft and protsieve read them.

Every change holds the collection's lock (LOCK_NAME in its folder), so
that runs at once never lose each other's entries; a target's ortholog
table is changed only under the lock orthograft takes on it. Used by the
workflow's jobs as a command (relative paths from the collection folder):

  collection.py enter COLLECTION CONFIG_INI SPECIES_LIST PROTEIN_FOLDER NAME PROTEOME FILE IDENTITY
      record the addition of NAME (IDENTITY: a JSON file of its inputs'
      checksums and settings), copy the proteome to PROTEIN_FOLDER/FILE and
      enter NAME in the configuration's [species] and in protsieve's species
      list; a second run with the same arguments changes nothing
  collection.py begin-target COLLECTION NAME TARGET TABLE GENE_COLUMN
      print "append" when orthograft is to append NAME's block to TABLE,
      "appended" when the block is there from this addition already (a run
      stopped after orthograft finished); fail when TABLE holds a block of
      NAME that no record of this addition accounts for
  collection.py end-target COLLECTION NAME TARGET WRITTEN_TO
      record that the addition against TARGET is done
  collection.py made COLLECTION MATRIX NAME...
      record that the additions of the NAMEs made the score matrix MATRIX
      (a target against itself), so that removing them removes it too
"""

import contextlib
import fcntl
import gzip
import io
import json
import os
import shutil
import sys
import zlib

from formats import (ADDITIONS_FOLDER, JOURNAL_READ, JOURNAL_TAIL, FormatError, Config, current_identity, fields,
                     file_sha256, identifiers, identity_differences, is_comment, is_section_header,
                     journal_path, kept_length, may_share, open_text, parse_journal, proteome_digest, read_gene_info,
                     read_record, read_species_list, record_path, section_name, species_list_entries)

LOCK_NAME = ".workflow.lock"


CollectionError = FormatError


def _make_anew(path, fill, keep_mode):
    """Makes path through a temporary file beside it, filled by fill(tmp) and
    renamed over it; with keep_mode an existing file's mode is kept. The
    temporary file has a fixed name: its writers hold the lock that guards
    path, and a run killed while writing leaves it for the next run to
    overwrite and rename, not a stray file in the collection."""
    tmp = os.path.join(os.path.dirname(os.path.abspath(path)), "." + os.path.basename(path) + ".tmp")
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
        if not os.path.exists(path) or not may_share(path, own, config):
            continue
        shared = own & identifiers(path, config)
        if shared:
            sample = ", ".join(sorted(shared)[:5])
            raise CollectionError(
                f"{len(shared)} identifiers of {name} are already used by {other} ({sample}); "
                f"give {name} a gene_prefix, or rename its proteins")


@contextlib.contextmanager
def collection_lock(collection):
    """The collection's lock: entries, records and removals hold it."""
    with open(os.path.join(collection, LOCK_NAME), "a") as lock:
        fcntl.lockf(lock, fcntl.LOCK_EX)
        yield


def write_record(collection, record):
    os.makedirs(os.path.join(collection, ADDITIONS_FOLDER), exist_ok=True)
    _replace(record_path(collection, record["species"]), json.dumps(record, indent=1, sort_keys=True) + "\n")


def upgrade_identity(collection, name, old, new):
    """Writes the record of name with the identity new in place of old (the
    same addition, as today's records say it); a record changed meanwhile
    stays as it is."""
    with collection_lock(collection):
        record = read_record(collection, name)
        if record is not None and record["identity"] == old:
            record["identity"] = new
            write_record(collection, record)


def begin_addition(collection, name, identity, listed, configured):
    """Records the addition of name before anything of it enters the
    collection; refuses a species that is there already from elsewhere or
    from other inputs. listed, configured: name is in the species list, in
    [species] (switched on or off)."""
    record = read_record(collection, name)
    if record is None:
        if listed or configured:
            raise CollectionError(f"{name} is already in the collection; to replace it, "
                                  f"run the workflow with --replace {name}")
        record = {"species": name, "identity": identity, "targets": {}}
    elif record["identity"] != identity:
        raise CollectionError(f"{name} was added from another "
                              f"{', '.join(identity_differences(record['identity'], identity))} "
                              f"({record_path(collection, name)}); to replace it, run the workflow "
                              f"with --replace {name}")
    elif record.get("removing"):
        raise CollectionError(f"{name} is being removed (an earlier removal stopped); "
                              f"run the workflow with --replace {name}")
    write_record(collection, record)


def enter(collection, config_name, list_name, protein_folder, name, proteome, fasta, identity_file):
    """Records the addition, copies the proteome into the collection and
    enters the species in both lists."""
    with open(identity_file, encoding="utf-8") as f:
        identity = json.load(f)
    with collection_lock(collection):
        config_path = os.path.join(collection, config_name)
        config = Config(config_path)
        check_identifiers(collection, config, name)
        # Every refusal comes before the first change.
        list_path = os.path.join(collection, list_name)
        listed = any(entry == name for entry, _ in species_list_entries(list_path))
        begin_addition(collection, name, identity, listed, name in config.species or "*" + name in config.species)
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


def begin_target(collection, name, target, table, gene_column):
    """Whether orthograft is still to append name's block to table: the
    record, not the block alone, tells a block of this addition (its job was
    stopped after orthograft finished) from one of another."""
    with collection_lock(collection):
        record = read_record(collection, name)
        if record is None:
            raise CollectionError(f"no record of the addition of {name}")
        line = find_block(os.path.join(collection, table), target, name, gene_column) \
            if os.path.exists(os.path.join(collection, table)) else 0
        if line:
            if target in record["targets"]:
                return "appended"
            raise CollectionError(f"{table} already holds the orthologs of {name} (block header in line {line}), "
                                  f"which no record of this addition accounts for")
        record["targets"][target] = {"state": "appending", "written_to": table}
        write_record(collection, record)
        return "append"


def end_target(collection, name, target, written_to):
    with collection_lock(collection):
        record = read_record(collection, name)
        if record is None:
            raise CollectionError(f"no record of the addition of {name}")
        record["targets"][target] = {"state": "done", "written_to": written_to}
        write_record(collection, record)


# --- removing a species -----------------------------------------------------

@contextlib.contextmanager
def table_lock(path):
    """orthograft's lock on an ortholog table: a POSIX record lock on the
    file itself. Taken again when the path names another file once granted
    (a removal replaced the table meanwhile). An append that was interrupted
    is rolled back first, as orthograft does."""
    while True:
        fd = os.open(path, os.O_RDWR | os.O_CLOEXEC)
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX)
            held, named = os.fstat(fd), os.stat(path)
        except BaseException:
            os.close(fd)
            raise
        if (held.st_dev, held.st_ino) == (named.st_dev, named.st_ino):
            break
        os.close(fd)
    try:
        roll_back(path, fd)
        yield fd
    finally:
        os.close(fd)


def roll_back(path, fd):
    journal = journal_path(path)
    try:
        with open(journal, "rb") as f:
            recorded = parse_journal(f.read(JOURNAL_READ))
    except FileNotFoundError:
        return
    if recorded is not None:
        size = os.fstat(fd).st_size
        start = max(0, recorded.length - JOURNAL_TAIL)
        tail = os.pread(fd, recorded.length - start, start) if size >= recorded.length else None
        if tail is not None and zlib.crc32(tail) == recorded.tail_crc32:
            os.ftruncate(fd, recorded.length)
            os.fdatasync(fd)
            print(f"rolled back an incomplete append to {path}", file=sys.stderr)
        else:
            print(f"removed a journal that does not match {path}: the table was left as it is", file=sys.stderr)
    os.unlink(journal)


def _table_lines(data):
    return data.decode("utf-8", "surrogateescape").split("\n")


def without_block(lines, header):
    """The lines without the block under header (the header row to the next
    header row or the end), and the number of its rows; -1 without block."""
    try:
        start = lines.index(header)
    except ValueError:
        return lines, -1
    end = start + 1
    while end < len(lines) and not (lines[end] and _is_block_header(lines[end])):
        end += 1
    if end == len(lines) and lines[-1] == "":
        end -= 1  # the table's last line feed stays
    return lines[:start] + lines[end:], end - start - 1


def without_genes(lines, genes):
    """The lines without the rows that pair one of genes; their number."""
    kept = [line for line in lines if not (set(line.split("\t")[:2]) & genes) or _is_block_header(line)]
    return kept, len(lines) - len(kept)


def edit_table(path, edit):
    """Changes a table under orthograft's lock, through a new file renamed
    over it: a kill leaves the old table or the new one. edit(lines) returns
    the new lines and the number of rows taken out (-1: no block); nothing
    is written when no line was taken out."""
    with table_lock(path) as fd:
        size = os.fstat(fd).st_size
        data = os.pread(fd, size, 0)
        compressed = data[:2] == b"\x1f\x8b"
        old = _table_lines(gzip.decompress(data) if compressed else data)
        lines, taken = edit(old)
        if len(lines) == len(old):
            return taken
        text = "\n".join(lines).encode("utf-8", "surrogateescape")
        if compressed:
            text = gzip.compress(text, mtime=0)

        def fill(tmp):
            with open(tmp, "wb") as out:
                out.write(text)
                out.flush()
                os.fsync(out.fileno())
        _make_anew(os.path.realpath(path), fill, keep_mode=True)
        return taken


def species_files(config, name, listed, protein_folder):
    """The collection's files of one species, by kind: gene info, paralog
    and ortholog table, proteome copy, and every score matrix that names it."""
    others = [s for s in config.active_species() if s != name]
    files = {"gene info file": config.path("I", name), "paralog table": config.path("P", name),
             "ortholog table": config.path("O", name)}
    if name in listed:
        files["proteome"] = os.path.join(protein_folder, listed[name])
    matrices = {config.path("A", name, name)}
    for other in others:
        matrices |= {config.path("A", name, other), config.path("A", other, name)}
    return files, sorted(matrices)


def without_entry(lines, name, in_species):
    """config.ini or the species list without the line that names name (in
    [species], switched off or not; or as the list's first field)."""
    kept, section = [], None
    for number, line in enumerate(lines, 1):
        if in_species and is_section_header(line):
            section = section_name(line, number)
        entry = fields(line, keep_empty=False)[:1] if in_species else [line.split("\t", 1)[0]]
        named = entry and entry[0] in (name, "*" + name)
        if named and (section == "species" or not in_species) and not (in_species and is_comment(line)):
            continue
        kept.append(line)
    return kept


def remove(collection, config_name, list_name, protein_folder, reports, name, dry_run=False):
    """Takes name out of the collection; returns what it did, a line each,
    naming paths from the collection's folder as given. Blocks of other
    species added since stay as they are."""
    lines = []

    def named(path):
        return os.path.join(collection, path)
    with collection_lock(collection):
        config_path = os.path.join(collection, config_name)
        config = Config(config_path)
        list_path = os.path.join(collection, list_name)
        listed = dict(species_list_entries(list_path)) if os.path.exists(list_path) else {}
        record = read_record(collection, name)
        configured = name in config.species or "*" + name in config.species
        if record is None and not configured and name not in listed:
            raise CollectionError(f"{name} is not in the collection")
        if dry_run:
            return [f"would remove {name} from the collection"]
        if record is not None and not record.get("removing"):
            record["removing"] = True
            write_record(collection, record)
        gene_column = config.gene_column
        info = os.path.join(collection, config.path("I", name))
        genes = set(read_gene_info(info, config.protein_column, gene_column).ids) if os.path.exists(info) else set()
        for other in config.active_species():
            table = os.path.join(collection, config.path("O", other))
            if other == name or not os.path.isfile(table):
                continue
            if record is not None:
                header = f"{other} {gene_column}\t{name} {gene_column}"
                rows = edit_table(table, lambda ls: without_block(ls, header))
                if rows >= 0:
                    lines.append(f"removed the block of {name} from {named(config.path('O', other))} ({rows} rows)")
            elif genes:
                rows = edit_table(table, lambda ls: without_genes(ls, genes))
                if rows:
                    lines.append(f"removed {rows} rows pairing genes of {name} from {named(config.path('O', other))}")
        files, matrices = species_files(config, name, listed, protein_folder)
        if record is not None:
            for target, entry in record["targets"].items():
                if entry["written_to"] != config.path("O", target):
                    matrices.append(entry["written_to"])  # a -W file of its own
            matrices += record.get("made", [])
        for path in list(files.values()) + matrices:
            if os.path.isfile(os.path.join(collection, path)):
                os.unlink(os.path.join(collection, path))
                lines.append(f"removed {named(path)}")
        for what, path, in_species in ((f"[species] of {config_path}", config_path, True),
                                       (list_path, list_path, False)):
            if not os.path.exists(path):
                continue
            old = _read_text(path).split("\n")
            new = without_entry(old, name, in_species)
            if new != old:
                _replace(path, "\n".join(new))
                lines.append(f"removed {name} from {what}")
        if reports and os.path.isdir(os.path.join(reports, name)):
            shutil.rmtree(os.path.join(reports, name))
            lines.append(f"removed the report {os.path.join(reports, name)}")
            with contextlib.suppress(OSError):
                os.rmdir(reports)  # the workflow made it; nothing else is in it
        if record is not None:
            os.unlink(record_path(collection, name))
            with contextlib.suppress(OSError):
                os.rmdir(os.path.join(collection, ADDITIONS_FOLDER))
    lines.append(f"{name} removed from the collection")
    return lines


def made(collection, matrix, names):
    with collection_lock(collection):
        for name in names:
            record = read_record(collection, name)
            if record is not None and matrix not in record.setdefault("made", []):
                record["made"].append(matrix)
                write_record(collection, record)


def main(argv):
    try:
        if len(argv) >= 4 and argv[0] == "made":
            made(argv[1], argv[2], argv[3:])
            return 0
        if len(argv) == 9 and argv[0] == "enter":
            enter(*argv[1:])
            return 0
        if len(argv) == 6 and argv[0] == "begin-target":
            print(begin_target(*argv[1:]))
            return 0
        if len(argv) == 5 and argv[0] == "end-target":
            end_target(*argv[1:])
            return 0
    except (CollectionError, OSError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
