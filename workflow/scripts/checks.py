"""The checks made before the workflow's first job: each returns the
problems it finds as lines of text, one per problem, so that a user sees
every problem of a configuration at once and nothing runs until all are
mended. Reading the collection's files is left to the caller; what is
checked here is plain data.
"""

import os
import shutil

# What geneinfo.py can read; "header:KEY" takes any key. The kinds that read
# the FASTA headers need no annotation file; those of REWRITING have their
# headers rewritten before the proteome enters the collection.
ANNOTATION_KINDS = ("gff3", "gtf", "table", "uniprot", "ensembl", "none")
KINDS_WITHOUT_FILE = ("uniprot", "ensembl", "none")
REWRITING = ("uniprot",)


def reads_headers(kind):
    """Whether the kind takes the genes from the FASTA headers: the headers
    are then the annotation, and part of what the proteome is."""
    return kind in ("uniprot", "ensembl") or kind.startswith("header:")

# Where to find each program when the configuration does not say.
PROGRAM_HINTS = {
    "orthograft": "build/release/orthograft/orthograft",
    "protsieve": "build/release/protsieve/protsieve",
    "diamond": "diamond (Debian package diamond-aligner)",
}


def yaml_problem(path):
    """The configuration file's one problem as a line, or None: missing,
    unreadable, not YAML (with line and column) or not a mapping."""
    import yaml
    try:
        with open(path, encoding="utf-8") as f:
            data = yaml.safe_load(f)
    except OSError as error:
        return f"{path}: {error.strerror}"
    except UnicodeDecodeError:
        return f"{path}: not a UTF-8 text file"
    except yaml.YAMLError as error:
        mark = getattr(error, "problem_mark", None)
        problem = getattr(error, "problem", None) or str(error).split("\n")[0]
        if mark is None:
            return f"{path}: not valid YAML: {problem}"
        return f"{path}, line {mark.line + 1}, column {mark.column + 1}: {problem}"
    if data is not None and not isinstance(data, dict):
        return f"{path}: the configuration must be a mapping of keys (collection:, add:, ...)"
    return None


def _where(path):
    out = ""
    for part in path:
        out += f"[{part}]" if isinstance(part, int) else (f".{part}" if out else str(part))
    return out or "the configuration"


def schema_problems(config, schema):
    """Every place where config breaks the schema, one line each."""
    import jsonschema
    validator = jsonschema.Draft7Validator(schema)
    problems = []
    for error in validator.iter_errors(config):
        if error.validator == "additionalProperties":
            extra = sorted(set(error.instance) - set(error.schema.get("properties", {})))
            message = f"unknown key{'s' if len(extra) > 1 else ''} {', '.join(extra)}"
        elif error.validator == "oneOf" and error.absolute_path and error.absolute_path[-1] == "targets":
            message = "must be a species name or a list of them"
        elif list(error.absolute_path) == ["resources"] and error.instance == "candidates":
            # The rule of that name became part of the orthograft jobs.
            message = "candidates: the candidates are chosen in the orthograft jobs; set resources.orthograft"
        else:
            message = error.message
        problems.append(([str(p) for p in error.absolute_path], f"{_where(error.absolute_path)}: {message}"))
    # jsonschema finds them in no fixed order; by place, then text.
    return [line for _, line in sorted(problems)]


def annotation_problems(entry):
    """The annotation kind of one species to add, and the file it needs."""
    name, kind = entry["name"], entry.get("annotation_kind", "none")
    known = kind in ANNOTATION_KINDS or (kind.startswith("header:") and len(kind) > len("header:"))
    if not known:
        return [f"{name}: annotation_kind {kind}: use {', '.join(ANNOTATION_KINDS)} or header:KEY"]
    if kind not in KINDS_WITHOUT_FILE and not kind.startswith("header:") and not entry.get("annotation"):
        return [f"{name}: annotation_kind {kind} needs an annotation file (annotation: PATH)"]
    return []


def program_problem(key, value):
    """None when the program can be started: a path to an executable file,
    or a name found on PATH."""
    if "/" in value:
        if not os.path.exists(value):
            return f"programs.{key}: {value} does not exist"
        if not os.path.isfile(value) or not os.access(value, os.X_OK):
            return f"programs.{key}: {value} is not an executable file"
        return None
    if shutil.which(value) is None:
        return (f"programs.{key}: {value} is not on PATH; install it or set programs.{key} "
                f"to its path (e.g. {PROGRAM_HINTS.get(key, value)})")
    return None


def shared_identifiers(own, used_by):
    """(other species, how many, a sample) for every species of used_by
    whose identifiers meet own."""
    for other, theirs in used_by.items():
        shared = own & theirs
        if shared:
            yield other, len(shared), ", ".join(sorted(shared)[:5])


def identifier_problems(name, own, used_by):
    """Identifiers of the species to add that another species already uses:
    orthograft keeps an identifier's first meaning, so a clash would lose
    links silently. used_by maps each other species to its identifiers."""
    return [f"{name}: {count} protein identifiers are already used by {other} ({sample}); if {name} is {other} "
            f"under another name, it is in the collection already (to replace it, run the workflow with "
            f"--replace {other}), else rename the proteins of {name}"
            for other, count, sample in shared_identifiers(own, used_by)]


def batch_identifier_problems(name, own, earlier):
    """The same for the species listed before it in the run (earlier maps
    each to the identifiers its proteome gives), which are not in the
    collection yet or are being added again."""
    return [f"{name}: {count} protein identifiers are also those of {other}, listed before it under add "
            f"({sample}); rename the proteins of one of them"
            for other, count, sample in shared_identifiers(own, earlier)]


def pair_paths_distinct(names, path_of):
    """True when path_of(a, b) certainly differs for every two pairs of
    names, found without making the paths of all pairs (the check of every
    pair took seconds for hundreds of species); False when it cannot tell
    (then every pair must be made). path_of normalises the path, so the
    pattern is normalised once with stand-ins for the names: a name
    without / that is not all dots is a path component (or part of one)
    that normalising leaves alone, so the path of a and b is the pattern's
    with a and b in place of the stand-ins. Such paths, prefix + a + middle +
    b + suffix, can be equal for two pairs only when one name is a proper
    prefix of another; sorted, a prefix comes right before a name it
    begins."""
    first, second = "\0a\0", "\0b\0"
    if any("/" in n or "\0" in n or not n.strip(".") for n in names):
        return False
    template = path_of(first, second)
    if template.count(first) != 1 or template.count(second) != 1 or template.index(first) > template.index(second):
        return False
    ordered = sorted(set(names))
    return not any(b.startswith(a) for a, b in zip(ordered, ordered[1:]))


def read_sinfo(text):
    """(CPUs, memory in MB) of every node, from `sinfo -N -h -o "%c %m"`."""
    nodes = []
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 2:
            try:
                nodes.append((int(fields[0].rstrip("+")), int(fields[1].rstrip("+"))))
            except ValueError:
                continue
    return nodes


def node_problems(requests, nodes, settings=None):
    """The rules whose jobs no node can take: requests maps a rule to its
    (threads, mem_mb); such a job would stay pending for ever. settings:
    the resources: settings a rule's memory follows, when not its own
    (a job that runs two steps asks for the larger memory of the two)."""
    if not nodes:
        return []
    most_cpus = max(c for c, _ in nodes)
    most_memory = max(m for _, m in nodes)
    problems = []
    for rule, (threads, mem_mb) in sorted(requests.items()):
        if any(threads <= c and mem_mb <= m for c, m in nodes):
            continue
        asks = []
        if threads > most_cpus:
            asks.append(f"{threads} threads (set threads: or --set-threads {rule}=N, at most {most_cpus})")
        if mem_mb > most_memory:
            named = " and ".join(f"resources.{step}.mem_mb" for step in (settings or {}).get(rule, (rule,)))
            asks.append(f"{mem_mb} MB (set {named}, at most {most_memory})")
        if not asks:
            asks.append(f"{threads} threads with {mem_mb} MB, which no single node has")
        problems.append(f"rule {rule}: no node of the cluster can take a job that asks for {' and '.join(asks)}")
    return problems
