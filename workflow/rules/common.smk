# Settings, the collection's layout, the paths of every file and the checks
# made before the first job. The other rule files use the names defined here.

import functools
import gc
import inspect
import json
import os
import re
import shlex
import subprocess
import sys

import yaml
from snakemake.common import Mode
from snakemake.utils import validate

# Planning thousands of jobs makes millions of objects that all live until
# the run ends: the collector's passes over them freed nothing and took a
# sixth of the planning (400 species, ten added). It stays off until the
# first job starts (onstart), and leaves the planning's objects out then.
gc.disable()

SCRIPTS = os.path.join(workflow.basedir, "scripts")
# The scripts import each other by their plain names, as they do when they
# run as commands.
sys.path.insert(0, SCRIPTS)
import checks
import collection
import layout
import order
from formats import (PROTEOME_KEY, Config, FormatError, current_identity, file_sha256, identifiers,
                     identity_differences, is_gzip, may_share, protein_id, proteome_digest, read_lines, read_record,
                     read_species_list, record_path, split_pattern, uniprot_header)
from snakemake.logging import logger

SCHEMA = os.path.join(workflow.basedir, "schemas", "config.schema.yaml")
# The scripts run with Snakemake's own interpreter, which has matplotlib
# when Snakemake came from the distribution, whatever python3 is first on PATH.
PYTHON = shlex.quote(sys.executable)
# Only the process that plans the jobs checks the collection; the jobs
# themselves (cluster job steps) parse this file again.
PLANNING = workflow.mode == Mode.default


def stop(problems):
    """Ends the run before its first job with every problem, one per line.
    Snakemake would show any exception, SystemExit too, with a traceback;
    nothing needs cleaning up before the first job."""
    for problem in problems:
        print(f"workflow configuration: {problem}", file=sys.stderr)
    print(f"{len(problems)} problem{'s' if len(problems) > 1 else ''}; nothing was run", file=sys.stderr, flush=True)
    sys.stdout.flush()
    os._exit(1)


with open(SCHEMA) as _f:
    _schema_problems = checks.schema_problems(config, yaml.safe_load(_f))
if _schema_problems:
    stop(_schema_problems)
# Records keep the candidate choice only when the configuration sets it, so
# that records made before it existed stay the same.
CANDIDATES_SET = "candidates" in config
# A mode named in the configuration is used for every search; without one
# the workflow plans the mode per pair (rules/plan.smk).
SENSITIVITY_SET = "sensitivity" in config.get("search", {})
validate(config, SCHEMA)  # fills in the schema's defaults

# ---------------------------------------------------------------- layout

COLL = os.path.normpath(config["collection"])
CONFIG_INI = config["config_ini"]
REPORTS = os.path.normpath(config.get("reports") or os.path.join(COLL, "reports"))
APPEND = config["append"]
THREADS = config["threads"]
SEARCH = config["search"]
CANDIDATES = config["candidates"]
CHOOSING = CANDIDATES["choice"] == "reciprocal"
# The weight thresholds (orth, para) are decided per (species, target) by
# configured_thresholds and scripts/thresholds.py; the E-value one is global.
THRESHOLDS = f"-E{config['thresholds']['evalue']}" if "evalue" in config.get("thresholds", {}) else ""


def in_coll(relative):
    return os.path.normpath(os.path.join(COLL, relative))


def program(name):
    # Jobs run some programs from inside the collection folder, so a path
    # given relative to the working folder is made absolute.
    value = str(config.get("programs", {}).get(name, name))
    return os.path.abspath(value) if "/" in value else value


SPECIES_LIST = config.get("species_list") or layout.default_species_list(COLL)
WORK = os.path.normpath(config.get("work") or layout.default_work_folder(COLL))
PROGRAMS = {name: program(name) for name in ("orthograft", "protsieve", "diamond")}
ORTHOGRAFT, PROTSIEVE, DIAMOND = PROGRAMS["orthograft"], PROGRAMS["protsieve"], PROGRAMS["diamond"]

# ---------------------------------------------------------------- the collection


def read_collection():
    problems = []
    for path in (COLL, in_coll(CONFIG_INI), in_coll(SPECIES_LIST)):
        if not os.path.exists(path):
            problems.append(f"{path} does not exist")
    if os.path.isabs(CONFIG_INI):
        problems.append("config_ini is taken inside the collection folder and must be a relative path")
    if problems:
        stop(problems)
    try:
        ini = Config(in_coll(CONFIG_INI))
        listed = dict(read_species_list(in_coll(SPECIES_LIST)))
    except (FormatError, OSError) as error:
        stop([str(error)])
    for code, stars in (("I", 1), ("O", 1), ("P", 1), ("A", 2)):
        pattern = ini.patterns.get(code)
        if pattern is None or pattern.count("*") != stars:
            problems.append(f"{CONFIG_INI} needs an {code} entry in [data] with {stars} '*'")
    if problems:
        stop(problems)
    return ini, listed


COLLECTION, LISTED = read_collection()
PROTEIN_FOLDER = config.get("protein_folder") or layout.default_protein_folder(COLL, LISTED.values())
IN_COLLECTION = set(COLLECTION.active_species())


def entered_file(entry):
    """The proteome's name in the collection: the compression of the file
    given is kept, rewritten headers are written plain."""
    gzipped = os.path.isfile(entry["proteome"]) and is_gzip(entry["proteome"])
    return entry["name"] + (".faa.gz" if gzipped and entry["annotation_kind"] not in checks.REWRITING else ".faa")


# The additions in configured order, with their targets (targets: all
# expanded); scripts/order.py says how the additions of one run wait for
# each other.
ORDER = [entry["name"] for entry in config["add"]]
_targets = order.expand_targets([(entry["name"], entry["targets"]) for entry in config["add"]],
                                COLLECTION.active_species())
ADD = {}
for entry in config["add"]:
    ADD[entry["name"]] = {
        "proteome": entry["proteome"],
        "annotation": entry.get("annotation", ""),
        "kind": entry["annotation_kind"],
        "targets": _targets[entry["name"]],
        "gene_prefix": entry["gene_prefix"],
        # An entered species keeps the name its proteome copy has, also
        # when the proteome is given in another compression now.
        "file": LISTED.get(entry["name"]) or entered_file(entry),
        "thresholds": {str(t): dict(v) for t, v in entry.get("thresholds", {}).items()},
    }
REWRITTEN = {s for s, spec in ADD.items() if spec["kind"] in checks.REWRITING}


def identity(name):
    """What an addition is made from: its record keeps it, and a run whose
    inputs or settings differ from the record is refused before any job.
    The proteome counts by its records, not its bytes; the annotation by its
    bytes."""
    spec = ADD[name]
    return {
        PROTEOME_KEY: proteome_digest(spec["proteome"], headers=checks.reads_headers(spec["kind"])),
        "annotation_sha256": file_sha256(spec["annotation"]) if spec["annotation"] else None,
        "annotation_kind": spec["kind"],
        "gene_prefix": spec["gene_prefix"],
        "settings": identity_settings(name),
    }


def configured_settings(name):
    """The thresholds the configuration sets for an addition, global and per
    target; the per-target part only when there is one, so that records made
    before it existed stay the same. The automatic thresholds are not part of
    it: they follow from the proteomes, which the record has."""
    settings = dict(config.get("thresholds", {}))
    if ADD[name]["thresholds"]:
        settings["per_target"] = ADD[name]["thresholds"]
    return settings


def identity_settings(name):
    settings = {"search": dict(SEARCH), "thresholds": configured_settings(name), "append": APPEND}
    if CANDIDATES_SET:
        settings["candidates"] = dict(CANDIDATES)
    return settings


def configured_thresholds(s, t):
    """orth and para of a (species, target) set in the configuration: the
    target's own values win over the global ones."""
    chosen = {key: config.get("thresholds", {}).get(key) for key in ("orth", "para")}
    chosen.update({key: value for key, value in ADD[s]["thresholds"].get(t, {}).items() if value is not None})
    return chosen


def identity_file(name):
    return os.path.join(WORK, "inputs", f"{name}.json")


def write_identity(name, text):
    # Rewritten only when it changes: the steps of an addition depend on it
    # instead of on the input files, whose times change with every copy.
    write_if_changed(identity_file(name), text)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(f"{path}.tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(f"{path}.tmp", path)
TARGETS = sorted({t for spec in ADD.values() for t in spec["targets"]})
INVOLVED = sorted(set(ADD) | set(TARGETS))
FASTA_FILE = {**{t: LISTED.get(t, "") for t in TARGETS}, **{s: spec["file"] for s, spec in ADD.items()}}


@functools.cache
def addition_record(s):
    return read_record(COLL, s)


def addition_done(s, t):
    """The record of s says that its block for t is in the collection."""
    record = addition_record(s) or {}
    return record.get("targets", {}).get(t, {}).get("state") == "done"


@functools.cache
def waits():
    """Which steps of the additions wait for which (scripts/order.py), from
    the collection as the run finds it."""
    entered = lambda s: s in LISTED and s in COLLECTION.species
    targets = {s: spec["targets"] for s, spec in ADD.items()}
    return order.enter_after(ORDER, entered), order.orthograft_after(ORDER, targets, addition_done)


# The paths of the collection's files, asked for by every planned job.
@functools.cache
def info(sp):
    return in_coll(COLLECTION.path("I", sp))


@functools.cache
def scores(a, b):
    return in_coll(COLLECTION.path("A", a, b))


def orth_table(sp):
    return COLLECTION.path("O", sp)


def para_table(sp):
    return COLLECTION.path("P", sp)


@functools.cache
def proteome_in_coll(sp):
    return in_coll(os.path.join(PROTEIN_FOLDER, FASTA_FILE[sp]))


# ---------------------------------------------------------------- checks


def entry_problems():
    problems = []
    names = [entry["name"] for entry in config["add"]]
    for name in sorted({n for n in names if names.count(n) > 1}):
        problems.append(f"{name} is listed twice in add")
    for entry in config["add"]:
        name = entry["name"]
        problems += checks.annotation_problems(entry)
        for path in [entry["proteome"]] + ([entry["annotation"]] if entry.get("annotation") else []):
            if not os.path.isfile(path):
                problems.append(f"{name}: {path} does not exist")
        for target in ADD[name]["targets"]:
            if target in ADD:
                continue  # the order's problems, below
            if target not in IN_COLLECTION:
                problems.append(f"{name}: target {target} is not an active species of {CONFIG_INI}")
            elif target not in LISTED:
                problems.append(f"{name}: target {target} is not in {SPECIES_LIST}")
        for target in entry.get("thresholds", {}):
            if str(target) not in ADD[name]["targets"]:
                problems.append(f"{name}: thresholds are set for {target}, which is not one of its targets")
    if len(set(names)) == len(names):
        problems += order.order_problems(ORDER, {name: spec["targets"] for name, spec in ADD.items()})
    return problems


def target_problems():
    """Every file orthograft and the searches will read of each target."""
    problems = []
    for t in TARGETS:
        if t in ADD or t not in IN_COLLECTION or t not in LISTED:
            continue  # added by this run, or refused already
        for what, path in (("gene info file", info(t)), ("ortholog table", in_coll(orth_table(t))),
                           ("paralog table", in_coll(para_table(t))), ("proteome", proteome_in_coll(t))):
            if what == "ortholog table" and read_record(COLL, t) is not None:
                continue  # added by the workflow: its table is made when it is first a target
            if not os.path.isfile(path):
                problems.append(f"target {t}: no {what} {path}")
    return problems


def name_problems():
    # Score matrices are named by both species with the pattern's separator
    # between them; with underscores in names two pairs could give one path.
    if checks.pair_paths_distinct(INVOLVED, scores):
        return []
    problems = []
    seen = {}
    for a in INVOLVED:
        for b in INVOLVED:
            other = seen.setdefault(scores(a, b), (a, b))
            if other != (a, b):
                problems.append(f"the score matrices of {a}-{b} and {other[0]}-{other[1]} would have one name")
    return problems


def proteome_ids(path, rewrite):
    """The protein identifiers the proteome will have in the collection."""
    return {protein_id(rewrite(line[1:]) if rewrite else line[1:]) for line in read_lines(path) if line.startswith(">")}


def identifier_clashes():
    own = {name: proteome_ids(spec["proteome"], uniprot_header if name in REWRITTEN else None)
           for name, spec in ADD.items()}
    wanted = set().union(*own.values())
    # Only the files that may hold an identifier of a new species are read
    # as orthograft reads them: reading each of hundreds of species' gene
    # info files so took most of the planning time.
    used_by = {}
    for other in COLLECTION.active_species():
        if os.path.isfile(info(other)) and may_share(info(other), wanted, COLLECTION):
            used_by[other] = identifiers(info(other), COLLECTION)
    problems, batch = [], {}
    for name in ADD:
        others = {other: ids for other, ids in used_by.items() if other != name and other not in ADD}
        problems += checks.identifier_problems(name, own[name], others)
        problems += checks.batch_identifier_problems(name, own[name], batch)
        batch[name] = own[name]
    return problems


def addition_problems(identities):
    """A species already in the collection is added again only as the same
    addition (a run that resumes, or does nothing). Returns the problems and
    the additions whose records are to be written as today's."""
    problems, upgrades = [], {}
    replace = f"to replace it, run the workflow with --replace"
    for name in ADD:
        record = read_record(COLL, name)
        if record is None:
            where = [w for w, there in ((f"[species] of {CONFIG_INI}", name in COLLECTION.species or
                                         f"*{name}" in COLLECTION.species), (SPECIES_LIST, name in LISTED)) if there]
            if where:
                problems.append(f"{name} is already in the collection ({', '.join(where)}); {replace} {name}")
            continue
        recorded = current_identity(record["identity"], identities[name], ADD[name]["proteome"])
        if record.get("removing"):
            problems.append(f"{name} is being removed (an earlier removal stopped); run the workflow with "
                            f"--replace {name}")
        elif recorded != identities[name]:
            differs = ", ".join(identity_differences(recorded, identities[name]))
            problems.append(f"{name} was added from another {differs} ({record_path(COLL, name)}); "
                            f"{replace} {name}")
        elif recorded != record["identity"]:
            upgrades[name] = record["identity"]
    return problems, upgrades


def program_problems():
    return [p for p in (checks.program_problem(name, path) for name, path in PROGRAMS.items()) if p]


if PLANNING:
    _problems = entry_problems() + program_problems()
    _problems += target_problems() + name_problems()
    if not _problems:
        try:
            IDENTITIES = {name: identity(name) for name in ADD}
            _found, _upgrades = addition_problems(IDENTITIES)
            _problems += _found + identifier_clashes()
        except (FormatError, OSError, UnicodeDecodeError) as error:
            _problems.append(str(error))
    if _problems:
        stop(_problems)
    # A record written before proteomes counted by their records, of this
    # very proteome file, is written as today's (not in a dry run, which
    # changes nothing): from now on any copy of the same records matches it.
    if not getattr(logger, "dryrun", False):
        for _name, _old in _upgrades.items():
            collection.upgrade_identity(COLL, _name, _old, IDENTITIES[_name])
    for _name, _identity in IDENTITIES.items():
        write_identity(_name, json.dumps(_identity, indent=1, sort_keys=True) + "\n")


def alternatives(names):
    """A wildcard constraint matching exactly these names (nothing when empty)."""
    if not names:
        return "(?!)"
    return "|".join(re.escape(n) for n in sorted(names, key=len, reverse=True))


wildcard_constraints:
    s=alternatives(ADD),
    t=alternatives(TARGETS),
    sp=alternatives(INVOLVED),
    a=alternatives(INVOLVED),
    b=alternatives(INVOLVED),


# A target-target matrix already in the collection is reused as it is; a
# target added by this run gets its own as an added species.
SEARCH_TT = {t for t in TARGETS if t not in ADD and not os.path.exists(scores(t, t))}

# ---------------------------------------------------------------- work folder, logs, marks


def rewritten_proteome(s):
    """The proteome with the headers the collection gets, for the kinds whose
    headers are rewritten."""
    return os.path.join(WORK, "proteomes", f"{s}.faa")


def proteome_to_enter(s):
    return rewritten_proteome(s) if s in REWRITTEN else ADD[s]["proteome"]


def sieved(sp):
    return os.path.join(WORK, "sieved", f"{sp}.faa")


def database(sp):
    return os.path.join(WORK, "db", f"{sp}.dmnd")


def sieve_input(w):
    if w.sp in ADD:
        return mark(w.sp, "entered")
    return proteome_in_coll(w.sp)


def mark(sp, step):
    return os.path.join(WORK, "marks", sp, step)


def report_log(step):
    """The log of a step of the species being added, kept with its report."""
    return os.path.join(REPORTS, "{s}", "logs", f"{step}.log")


def work_log(sp, step):
    """The log of a step that only prepares files of the work folder."""
    return os.path.join(WORK, "logs", sp, f"{step}.log")


def benchmark(sp, step):
    return os.path.join(WORK, "benchmarks", sp, f"{step}.tsv")


# The scripts the jobs start but the report's need the standard library
# alone: they start without the site's packages (-S), 14 ms less processor
# time each, and a batch against hundreds of targets starts thousands.
NEEDS_PACKAGES = {"report.py"}


def script(name):
    """The command that runs one of the workflow's scripts. Rules take it,
    and every other value from outside the rule, as a parameter."""
    isolated = "" if name in NEEDS_PACKAGES else " -S"
    return f"{PYTHON}{isolated} {shlex.quote(os.path.join(SCRIPTS, name))}"


# Snakemake's job logs keep what a terminal shows, not the progress counts
# the programs rewrite in place with backspaces and carriage returns.
PLAIN = script("plain_log.py")

# ---------------------------------------------------------------- resources

from types import SimpleNamespace

import resources as sized

# A DIAMOND search that uses no processor time for this long has stalled.
STALL_SECONDS = 300

# Threads, memory (MB) and run time (minutes) of every rule's jobs: the one
# place they are set; the configuration's resources: changes them per rule.
# The memory and run time of the rules in resources.MEMORY and
# resources.RUNTIME follow the sizes of their inputs instead (None here).
RESOURCES = {
    "geneinfo": (1, 2000, 30),
    "enter": (1, 1000, 15),
    "sieve": (1, 2000, 60),
    "makedb": (THREADS, None, None),  # the database, made in the sieve job
    "search": (THREADS, None, None),
    "scores": (1, 2000, 60),
    "orthograft": (1, None, None),
    "summary": (1, 1000, 15),
}

MB = 1e6
# A score matrix not made yet is taken as this many times the query's
# proteome, a gene info file not made yet as this many times the proteome
# (the largest ratios of the measured bacterial runs); a job's request is
# computed again from the real files when it is about to start.
MATRIX_PER_PROTEOME = 1.1
INFO_PER_PROTEOME = 0.1
BLOCK_MB = sized.block_mb(SEARCH["options"])
# The largest node's memory, from sinfo on a cluster: no request exceeds it.
NODE_MEMORY = None


_SIZES = {}
# Until the first job starts no file changes, and planning asks for the same
# files' sizes for every job that reads them (at 400 species and ten added,
# some 200,000 times): their state, and the sizes of each species' files,
# are looked up once. Once jobs run, a job about to start looks again
# (onstart below).
_stats_settled = [True]


onstart:
    _stats_settled[0] = False
    gc.freeze()
    gc.enable()


def signature_kept(function):
    """Snakemake looks up a rule function's parameters each time it calls it,
    for every planned job (some 50,000 times at 400 species and ten added):
    looked up once."""
    function.__signature__ = inspect.signature(function)
    return function


def while_planning(look_up):
    """The value as planning first found it, for the rest of the planning;
    once jobs run, as found at each call."""
    memo = {}

    @functools.wraps(look_up)
    def planned(*args):
        if not _stats_settled[0]:
            return look_up(*args)
        if args not in memo:
            memo[args] = look_up(*args)
        return memo[args]

    return planned


@while_planning
def file_stat(path):
    try:
        return os.stat(path)
    except OSError:
        return None


def existing_mb(path):
    """MB of the file's data, None when it does not exist. Read once per
    version of the file (its size, time and inode): a job about to start
    asks for those of files made since."""
    stat = file_stat(path)
    if stat is None:
        return None
    key = (path, stat.st_size, stat.st_mtime_ns, stat.st_ino)
    if key not in _SIZES:
        _SIZES[key] = sized.plain_size(path) / MB
    return _SIZES[key]


def file_mb(path):
    return existing_mb(path) or 0.0


@while_planning
def proteome_mb(sp):
    """The sieved proteome once made, before that the file it is made from."""
    made = existing_mb(sieved(sp))
    if made is not None:
        return made
    return file_mb(ADD[sp]["proteome"] if sp in ADD else proteome_in_coll(sp))


@while_planning
def database_mb(sp):
    made = existing_mb(database(sp))
    return proteome_mb(sp) if made is None else made


@while_planning
def matrix_mb(a, b):
    made = existing_mb(scores(a, b))
    return MATRIX_PER_PROTEOME * proteome_mb(a) if made is None else made


@while_planning
def info_mb(sp):
    made = existing_mb(info(sp))
    return INFO_PER_PROTEOME * proteome_mb(sp) if made is None else made


_collection_info_mb = []


def collection_info_mb():
    """The gene info files of the species in the collection before this run,
    which orthograft reads all; they do not change during the run."""
    if not _collection_info_mb:
        _collection_info_mb.append(sum(file_mb(info(sp)) for sp in IN_COLLECTION - set(ADD)))
    return _collection_info_mb[0]


@while_planning
def added_info_mb():
    return sum(info_mb(s) for s in ADD)


def orthograft_sizes(w):
    tables = sum(file_mb(in_coll(path(w.t))) for path in (orth_table, para_table))
    pair = matrix_mb(w.s, w.t) + matrix_mb(w.t, w.s)
    matrices = pair + matrix_mb(w.s, w.s) + matrix_mb(w.t, w.t)
    infos = collection_info_mb() + added_info_mb()
    return {"info": infos, "tables": tables, "matrices": matrices, "pair": pair, "total": infos + tables + matrices}


# The plan's probe: 300 proteins of a bacterial proteome, at most.
PROBE_MB = 0.2


def search_mb(w):
    """(query, database) of a search job, in MB: a pair (rule search), or the
    batch of an added species' targets against its database
    (search_targets)."""
    if hasattr(w, "a"):
        return proteome_mb(w.a), database_mb(w.b)
    return sum(proteome_mb(t) for t in TARGET_BATCH[w.s]), database_mb(w.s)


_LAST_SIZES = {}


def input_sizes(step, w, threads):
    """The sizes a job's requests follow. Snakemake asks for its memory and
    then its run time: the second request reuses the sizes of the first."""
    key = (step, tuple(w.items()) if hasattr(w, "items") else tuple(sorted(vars(w).items())), threads)
    if key not in _LAST_SIZES:
        # A few jobs' sizes: an orthograft job that searches its pair asks
        # for the search's and orthograft's, in turn.
        if len(_LAST_SIZES) >= 4:
            _LAST_SIZES.clear()
        _LAST_SIZES[key] = measured_sizes(step, w, threads)
    return _LAST_SIZES[key]


def measured_sizes(step, w, threads):
    if step == "makedb":
        return {"fasta": proteome_mb(w.sp)}
    if step == "search":
        return sized.search_sizes(*search_mb(w), threads, BLOCK_MB)
    if step == "probe":  # the plan's: a sample against the species and all its targets
        database = proteome_mb(w.s) + sum(proteome_mb(t) for t in ADD[w.s]["targets"])
        return sized.search_sizes(min(PROBE_MB, proteome_mb(w.s)), database, threads, BLOCK_MB)
    return orthograft_sizes(w)


def configured(step, key):
    return config.get("resources", {}).get(step, {}).get(key)


def sized_request(step, key, fits, fixed, jobs):
    """The step's value of a resource: the configured one, else the table's,
    else a function of the job's input sizes and attempt. jobs: the kind of
    the step's jobs whose input sizes count (input_sizes)."""
    value = configured(step, key)
    if step not in fits:
        return int(fixed if value is None else value)

    @signature_kept
    def request(wildcards, attempt, threads):
        cap = NODE_MEMORY if key == "mem_mb" else None
        return sized.request(fits[step], input_sizes(jobs, wildcards, threads), attempt, value, cap)

    return request


def mem_mb(step, jobs=None):
    return sized_request(step, "mem_mb", sized.MEMORY, RESOURCES[step][1], jobs or step)


def runtime(step, jobs=None):
    return sized_request(step, "runtime", sized.RUNTIME, RESOURCES[step][2], jobs or step)


def searched_graft_request(key):
    """A resource of an orthograft job that searches its pair first: the
    search's and orthograft's requests, each from its own setting and sizes,
    one after the other (the larger memory, the sum of the run times)."""
    # Both steps' requests follow their inputs (resources.MEMORY, RUNTIME).
    search = (mem_mb if key == "mem_mb" else runtime)("search")
    graft = (mem_mb if key == "mem_mb" else runtime)("orthograft")

    @signature_kept
    def request(wildcards, attempt, threads):
        pair = SimpleNamespace(a=wildcards.s, b=wildcards.t)
        return sized.in_sequence(key, (search(pair, attempt, threads), graft(wildcards, attempt, 1)))

    return request


def sieve_request(key):
    """A resource of a sieve job, which makes the species' database next:
    protsieve's and the database's requests, each from its own setting
    (resources.sieve, resources.makedb), one after the other."""
    steps = [(mem_mb if key == "mem_mb" else runtime)(step) for step in ("sieve", "makedb")]

    @signature_kept
    def request(wildcards, attempt, threads):
        return sized.in_sequence(key, [step(wildcards, attempt, threads) if callable(step) else step
                                       for step in steps])

    return request


def planned_jobs(step):
    """The wildcards of the step's jobs in this run."""
    if step == "makedb":
        return [("makedb", SimpleNamespace(sp=sp)) for sp in INVOLVED]
    if step == "search":
        pairs = {p for s, spec in ADD.items() for t in spec["targets"] for p in ((s, t), (t, s), (s, s))}
        pairs |= {(t, t) for t in SEARCH_TT}
        return ([("search", SimpleNamespace(a=a, b=b)) for a, b in sorted(pairs)]
                + [("search", SimpleNamespace(s=s)) for s in ADD if TARGET_BATCH[s]]
                + ([] if SENSITIVITY_SET else [("probe", SimpleNamespace(s=s)) for s in ADD]))
    return [(step, SimpleNamespace(s=s, t=t)) for s, spec in ADD.items() for t in spec["targets"]]


def largest_memory(step, threads):
    """The largest first request of the step's jobs, from the sizes known
    before the first job."""
    if not callable(mem_mb(step)):
        return mem_mb(step)
    return max((mem_mb(step, jobs)(w, 1, threads) for jobs, w in planned_jobs(step)), default=0)


def cluster_problems():
    """On a cluster, requests no node can meet: SLURM would keep such jobs
    pending for ever while Snakemake waits without a word. A rule whose
    memory follows its inputs is checked with its largest job's first
    request; a retry asks for at most the largest node's memory."""
    global NODE_MEMORY
    try:
        out = subprocess.run(["sinfo", "-N", "-h", "-o", "%c %m"], capture_output=True, text=True,
                             timeout=30, check=True).stdout
    except (OSError, subprocess.SubprocessError):
        return []
    nodes = checks.read_sinfo(out)
    requests = {}
    for rule, (threads, _, _) in RESOURCES.items():
        threads = int(workflow.overwrite_threads.get(rule, threads))
        if workflow.max_threads:
            threads = min(threads, workflow.max_threads)
        memory = workflow.overwrite_resources.get(rule, {}).get("mem_mb") or largest_memory(rule, threads)
        requests[rule] = (threads, int(memory))
    # The orthograft jobs against targets of the collection search their
    # pair first: the search's threads, and the larger memory of the two.
    threads = int(workflow.overwrite_threads.get("orthograft", requests["search"][0]))
    memory = workflow.overwrite_resources.get("orthograft", {}).get("mem_mb") or max(
        (searched_graft_request("mem_mb")(w, 1, threads) for _, w in planned_jobs("orthograft") if w.t not in ADD),
        default=requests["orthograft"][1])
    requests["orthograft"] = (threads, int(max(memory, requests["orthograft"][1])))
    # The sieve jobs make the database next: makedb's threads, the larger
    # memory of the two; makedb is a setting, not a rule of its own.
    makedb = requests.pop("makedb")
    threads = int(workflow.overwrite_threads.get("sieve", makedb[0]))
    memory = workflow.overwrite_resources.get("sieve", {}).get("mem_mb") or max(requests["sieve"][1], makedb[1])
    requests["sieve"] = (threads, int(memory))
    if nodes:
        NODE_MEMORY = max(m for _, m in nodes)
    return checks.node_problems(requests, nodes, {"orthograft": ("search", "orthograft"),
                                                  "sieve": ("sieve", "makedb")})


# ---------------------------------------------------------------- search plan
# The DIAMOND mode of each search (docs/workflow.md, "Search settings"):
# without a mode in the configuration, a small fast probe of each added
# species S decides, for each of its targets T, between fast, mid-sensitive
# and the default mode for both searches of the pair (scripts/plan.py); a
# target against itself, whose divergence is 1, is searched fast. A
# configured mode is used for every search, as before, and no probe runs. A
# target may be a species added earlier in the same run: its files are
# named by sieved() and database() like any other's, and made once it is
# entered.


def plan_file(s):
    return os.path.join(WORK, "plan", f"{s}.tsv")


def plan_targets_file(s):
    """The targets of an added species' plan, written before the first job
    when they change: a target added later makes the plan anew. The
    searches take the plan as ancient, so a new plan, or one made again
    because a target was replaced, runs no search made before."""
    return os.path.join(WORK, "plan", f"{s}.targets")


if PLANNING and not SENSITIVITY_SET:
    for _s, _spec in ADD.items():
        write_if_changed(plan_targets_file(_s), "".join(f"{t}\n" for t in sorted(_spec["targets"])))


def planned_pair(a, b):
    """The (added species, target) whose plan decides the search of a
    against b, or None when that search takes a fixed mode."""
    if SENSITIVITY_SET or a == b:
        return None
    if a in ADD and b in ADD[a]["targets"]:
        return a, b
    if b in ADD and a in ADD[b]["targets"]:
        return b, a
    return None


def search_pair_of(w):
    """(a, b) of a job searching a against b: the pair of a search rule, or
    S against T in an orthograft job, which searches that pair itself."""
    return (w.a, w.b) if hasattr(w, "a") else (w.s, w.t)


def search_plan(w):
    pair = planned_pair(*search_pair_of(w))
    return [ancient(plan_file(pair[0]))] if pair else []


def search_mode(a, b):
    """The mode, as the shell gets it: the configured one, fast for a target
    against itself when planned, or read from the pair's plan (its columns:
    scripts/plan.py) with awk, not a Python process per search."""
    pair = planned_pair(a, b)
    if pair:
        plan = shlex.quote(plan_file(pair[0]))
        find = shlex.quote("NR > 1 && $1 == t { print $2; found = 1; exit } "
                           "END { if (!found) { print \"no mode for \" t \" in \" p | \"cat 1>&2\"; exit 1 } }")
        return f"$(awk -F '\\t' -v t={shlex.quote(pair[1])} -v p={plan} {find} {plan})"
    if a == b and a not in ADD and not SENSITIVITY_SET:
        return "fast"
    return SEARCH["sensitivity"]


def search_command(a, b, out, threads):
    """The shell command of the search of a against b into out, in the
    pair's mode; a search that stalls (a known DIAMOND fault) is started
    again. Orthology needs the distant hits too: see docs/workflow.md for
    the settings."""
    log, start = search_start(a, b)
    return f"{start} && {script('watch.py')} {STALL_SECONDS} 3 {diamond_search(a, b, out, threads)} >> {log} 2>&1"


def search_start(a, b):
    """The search's log, quoted, and the shell command that reads the
    pair's mode into $mode and begins the log with it."""
    log = shlex.quote(work_log(a, f"search_{a}_{b}"))
    return log, f"mode={search_mode(a, b)} && echo \"search mode: $mode\" > {log}"


def diamond_search(a, b, out, threads):
    """DIAMOND's command line of the search, in the mode $mode holds."""
    return (f"{shlex.quote(DIAMOND)} blastp --query {shlex.quote(sieved(a))} --db {shlex.quote(database(b))} "
            f"--out {shlex.quote(out)} --$mode --evalue {SEARCH['evalue']} "
            f"--max-target-seqs {SEARCH['max_target_seqs']} --outfmt 6 qseqid sseqid bitscore evalue "
            f"--threads {threads} {SEARCH['options']}")


def plan_targets(w):
    return " ".join(f"--target {shlex.quote(t)} {shlex.quote(sieved(t))}" for t in ADD[w.s]["targets"])


# The targets of an added species S are searched against S's database in one
# run per mode (scripts/batch.py): exact, since a hit's E-value depends on
# the database and its query alone. Only the targets whose matrix against S
# is missing when the run is planned take part, and the planning process
# writes their list into the work folder, where the jobs read it: a job
# would see other matrices (its own output is removed before it runs, and
# earlier jobs have written theirs). With every matrix there, the list of
# the last run that made some stays, so that a matrix Snakemake makes
# again (its inputs changed) still comes from a batch that holds its
# target, and a run with nothing to do changes no file; a target outside
# the list, as a species added earlier in the same run is, gets a search of
# its own pair.


def batch_targets_file(s):
    return os.path.join(WORK, "search", "batch", f"{s}.targets")


def read_batch_targets(s):
    try:
        with open(batch_targets_file(s), encoding="utf-8") as f:
            listed = f.read().split()
    except FileNotFoundError:
        return []
    return [t for t in listed if t in ADD[s]["targets"] and t not in ADD]


TARGET_BATCH = {}
for _s, _spec in ADD.items():
    _missing = [t for t in _spec["targets"] if t not in ADD and not os.path.exists(scores(t, _s))]
    if PLANNING and _missing:
        write_if_changed(batch_targets_file(_s), "".join(f"{t}\n" for t in _missing))
    TARGET_BATCH[_s] = read_batch_targets(_s)


def target_search(a, b):
    return os.path.join(WORK, "search", f"{a}_{b}.m8")


def search_and_matrix(a, b, threads):
    """The search of a against b, then the matrix made from its output
    (scripts/scores.py), which is removed then. The output of a species
    against itself shows the proteins without a hit against themselves."""
    out = shlex.quote(target_search(a, b))
    check = f" --self-check {shlex.quote(sieved(a))}" if a == b else ""
    log = shlex.quote(work_log(a, f"scores_{a}_{b}"))
    return (f"{search_command(a, b, target_search(a, b), threads)} && "
            f"{script('scores.py')} {out} {shlex.quote(scores(a, b))}{check} > {log} 2>&1 && rm -f {out}")


def batch_folder(s):
    """The output of the search of S's targets against S, a file per target
    (scripts/batch.py)."""
    return os.path.join(WORK, "search", "batch", s)


def target_scores_source(t, s):
    """What the matrix of a target t of the collection against an added
    species s is made from (in the orthograft job): t's lines of the batch,
    or the search of the pair alone. The first is a file inside the
    batch's folder, which is the job's input."""
    if t in TARGET_BATCH[s]:
        return batch_folder(s), os.path.join(batch_folder(s), f"{t}.m8")
    search = target_search(t, s)
    return search, search


def batch_queries(w):
    return " ".join(f"--query {shlex.quote(t)} {shlex.quote(sieved(t))} "
                    + (shlex.quote(plan_file(w.s)) if planned_pair(t, w.s) else SEARCH["sensitivity"])
                    for t in TARGET_BATCH[w.s])


# ---------------------------------------------------------------- orthograft runs


def matrices_of(w):
    return [scores(w.s, w.t), scores(w.t, w.s), scores(w.s, w.s), scores(w.t, w.t)]


def candidates_view(s, t):
    """The folder of the collection as orthograft sees it for one addition
    when the candidates are chosen (scripts/candidates.py)."""
    return os.path.join(WORK, "candidates", f"{s}_{t}")


def results_file(s, t):
    return os.path.join(WORK, "results", s, f"{t}.tsv")


@signature_kept
def orthograft_input(w):
    """What an orthograft run reads: the score matrices of the pair and of
    each species against itself, and the gene info files the view of the
    chosen candidates needs; and the runs of this run's earlier additions it
    comes after (ancient: their order, not their times, matters). What comes
    before S's own matrix (S entered, its gene info and sieved proteome) and
    the T_S source (the plan of S's searches) is not named again: planning
    pays for every input of every job, some 85 microseconds each at 400
    species and ten added."""
    if w.t in ADD:
        matrices, searched = matrices_of(w), {}
    else:  # the job searches S against T and makes both matrices of the pair
        matrices = [scores(w.s, w.s), scores(w.t, w.t)]
        searched = {"db": database(w.t), "source": target_scores_source(w.t, w.s)[0]}
    return {
        "scores": matrices,
        **searched,
        # The view's, which the job makes (scripts/graft.py).
        "info_t": info(w.t),
        "after": [ancient(results_file(s, t)) for s, t in waits()[1].get((w.s, w.t), [])],
    }


def enter_input(w):
    """The identity and gene info of the addition; and the entry of the
    species listed before it, which comes first in the collection's lists."""
    before = waits()[0].get(w.s)
    return {
        "identity": identity_file(w.s),
        "info": info(w.s),
        "rewritten": rewritten_proteome(w.s) if w.s in REWRITTEN else [],
        "after": [ancient(mark(before, "entered"))] if before else [],
    }


def thresholds_file(s, t):
    """The thresholds a run used and the divergence they came from, for the report."""
    return os.path.join(WORK, "results", s, f"{t}.thresholds.tsv")


def added_file(s, t):
    """The -W file of an addition that leaves the target's table as it is;
    orthograft puts it in the folder of the ortholog tables."""
    return f"added/{s}_{t}.orth"


def written_to(s, t):
    return orth_table(t) if APPEND else f"{COLLECTION.ortholog_folder()}{added_file(s, t)}"


@signature_kept
def orthograft_command(w, threads):
    """The shell command of an orthograft job (scripts/graft.py), one
    parameter rather than several, since planning evaluates every parameter
    of every job. Against a target of the collection, the search of S
    against T comes first, and its output is removed once converted."""
    graft = f"{script('graft.py')} {shlex.quote(w.s)} {shlex.quote(w.t)} {graft_arguments(w)}"
    if w.t in ADD:
        return graft
    # graft.py runs the search itself, as watch.py would: a Python process
    # less per pair.
    out = target_search(w.s, w.t)
    log, start = search_start(w.s, w.t)
    return (f"{start} && {graft} --search-log {log} --stall {STALL_SECONDS} --tries 3 "
            f"--search {diamond_search(w.s, w.t, out, threads)} && rm -f {shlex.quote(out)}")


def graft_arguments(w):
    """scripts/graft.py's arguments after S and T, quoted for the shell."""
    s, t = w.s, w.t
    q = shlex.quote
    words = [f"--collection={q(COLL)}", f"--config-ini={q(CONFIG_INI)}", f"--config={q(in_coll(CONFIG_INI))}",
             f"--log={q(report_log(f'orthograft_{t}').format(s=s))}", f"--candidates={q(CANDIDATES['choice'])}",
             f"--thresholds={q(thresholds_file(s, t))}", f"--target-table={q(orth_table(t))}",
             f"--written-to={q(written_to(s, t))}", f"--gene-column={q(COLLECTION.gene_column)}",
             # Relative to the collection, where orthograft runs: it would
             # take an absolute path, beginning with /, for an option.
             f"--orthograft-config={q(os.path.join(views_from_collection(), f'{s}_{t}', 'config.ini'))}"
             if CHOOSING else f"--orthograft-config={q(CONFIG_INI)}",
             f"--results={q(results_file(s, t))}", f"--orthograft={q(ORTHOGRAFT)}"]
    words += [f"--{key}={q(str(value))}" for key, value in configured_thresholds(s, t).items() if value is not None]
    if not APPEND:
        words.append(f"--folder={q(COLLECTION.ortholog_folder() + 'added')}")
    if CHOOSING:
        words += [f"--view={q(candidates_view(s, t))}",
                  f"--candidates-log={q(report_log(f'candidates_{t}').format(s=s))}", *choosing_words()]
    words.append("--matrices " + " ".join(q(os.path.abspath(scores(a, b))) for a, b in ((s, t), (t, s), (s, s))))
    options = ["-G0", THRESHOLDS, "" if APPEND else f"-W{added_file(s, t)}"]
    words += [q(f"--option={option}") for option in options if option]
    if t not in ADD:  # the pair's matrices, from the job's search and T's
        for search, a, b in ((target_search(s, t), s, t), (target_scores_source(t, s)[1], t, s)):
            words.append("--convert " + " ".join(q(path) for path in
                                                 (search, scores(a, b), work_log(a, f"scores_{a}_{b}"))))
    return " ".join(words)


@functools.cache
def views_from_collection():
    """The folder of the candidates' views, seen from the collection."""
    return os.path.relpath(os.path.join(WORK, "candidates"), COLL)


@functools.cache
def choosing_words():
    words = []
    if "within" in CANDIDATES:
        words.append(f"--within={shlex.quote(str(CANDIDATES['within']))}")
    if "evalue" in config.get("thresholds", {}):
        words.append(f"--evalue={shlex.quote(str(config['thresholds']['evalue']))}")
    return tuple(words)


# Last: the requests of the planned jobs are known once the search plan has
# made its batches.
if PLANNING and not workflow.run_local:
    _problems = cluster_problems()
    if _problems:
        stop(_problems)
