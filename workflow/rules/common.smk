# Settings, the collection's layout, the paths of every file and the checks
# made before the first job. The other rule files use the names defined here.

import json
import os
import re
import shlex
import subprocess
import sys

import yaml
from snakemake.common import Mode
from snakemake.utils import validate

SCRIPTS = os.path.join(workflow.basedir, "scripts")
# The scripts import each other by their plain names, as they do when they
# run as commands.
sys.path.insert(0, SCRIPTS)
import checks
import collection
import layout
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


def targets_of(entry):
    targets = entry["targets"]
    return [targets] if isinstance(targets, str) else [str(t) for t in targets]


def entered_file(entry):
    """The proteome's name in the collection: the compression of the file
    given is kept, rewritten headers are written plain."""
    gzipped = os.path.isfile(entry["proteome"]) and is_gzip(entry["proteome"])
    return entry["name"] + (".faa.gz" if gzipped and entry["annotation_kind"] not in checks.REWRITING else ".faa")


ADD = {}
for entry in config["add"]:
    ADD[entry["name"]] = {
        "proteome": entry["proteome"],
        "annotation": entry.get("annotation", ""),
        "kind": entry["annotation_kind"],
        "targets": targets_of(entry),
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
    path = identity_file(name)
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


def info(sp):
    return in_coll(COLLECTION.path("I", sp))


def scores(a, b):
    return in_coll(COLLECTION.path("A", a, b))


def orth_table(sp):
    return COLLECTION.path("O", sp)


def para_table(sp):
    return COLLECTION.path("P", sp)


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
        for target in targets_of(entry):
            if target in ADD:
                problems.append(f"{name}: target {target} is itself being added; add it first, in a run of its own")
            elif target not in IN_COLLECTION:
                problems.append(f"{name}: target {target} is not an active species of {CONFIG_INI}")
            elif target not in LISTED:
                problems.append(f"{name}: target {target} is not in {SPECIES_LIST}")
        for target in entry.get("thresholds", {}):
            if str(target) not in targets_of(entry):
                problems.append(f"{name}: thresholds are set for {target}, which is not one of its targets")
    return problems


def target_problems():
    """Every file orthograft and the searches will read of each target."""
    problems = []
    for t in TARGETS:
        if t not in IN_COLLECTION or t not in LISTED:
            continue
        for what, path in (("gene info file", info(t)), ("ortholog table", in_coll(orth_table(t))),
                           ("paralog table", in_coll(para_table(t))), ("proteome", proteome_in_coll(t))):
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
    problems = []
    for name in ADD:
        others = {other: ids for other, ids in used_by.items() if other != name}
        problems += checks.identifier_problems(name, own[name], others)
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


# A target-target matrix already in the collection is reused as it is.
SEARCH_TT = {t for t in TARGETS if not os.path.exists(scores(t, t))}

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


def script(name):
    """The command that runs one of the workflow's scripts. Rules take it,
    and every other value from outside the rule, as a parameter."""
    return f"{PYTHON} {shlex.quote(os.path.join(SCRIPTS, name))}"


# Snakemake's job logs keep what a terminal shows, not the progress counts
# the programs rewrite in place with backspaces and carriage returns.
PLAIN = script("plain_log.py")

# ---------------------------------------------------------------- resources

# A DIAMOND search that uses no processor time for this long has stalled.
STALL_SECONDS = 300

# Threads, memory (MB) and run time (minutes) of every rule's jobs: the one
# place they are set; the configuration's resources: changes them per rule.
RESOURCES = {
    "geneinfo": (1, 2000, 30),
    "enter": (1, 1000, 15),
    "sieve": (1, 2000, 60),
    "makedb": (THREADS, 4000, 60),
    "search": (THREADS, 16000, 720),
    "scores": (1, 2000, 60),
    "candidates": (1, 4000, 60),
    "orthograft": (1, 8000, 120),
    "summary": (1, 1000, 15),
}


def mem_mb(rule):
    return int(config.get("resources", {}).get(rule, {}).get("mem_mb", RESOURCES[rule][1]))


def runtime(rule):
    return int(config.get("resources", {}).get(rule, {}).get("runtime", RESOURCES[rule][2]))


def cluster_problems():
    """On a cluster, requests no node can meet: SLURM would keep such jobs
    pending for ever while Snakemake waits without a word."""
    try:
        out = subprocess.run(["sinfo", "-N", "-h", "-o", "%c %m"], capture_output=True, text=True,
                             timeout=30, check=True).stdout
    except (OSError, subprocess.SubprocessError):
        return []
    requests = {}
    for rule, (threads, _, _) in RESOURCES.items():
        threads = int(workflow.overwrite_threads.get(rule, threads))
        if workflow.max_threads:
            threads = min(threads, workflow.max_threads)
        memory = workflow.overwrite_resources.get(rule, {}).get("mem_mb", mem_mb(rule))
        requests[rule] = (threads, int(memory))
    return checks.node_problems(requests, checks.read_sinfo(out))


if PLANNING and not workflow.run_local:
    _problems = cluster_problems()
    if _problems:
        stop(_problems)

# ---------------------------------------------------------------- orthograft runs


def matrices_of(w):
    return [scores(w.s, w.t), scores(w.t, w.s), scores(w.s, w.s), scores(w.t, w.t)]


def candidates_view(s, t):
    """The folder of the collection as orthograft sees it for one addition
    when the candidates are chosen (scripts/candidates.py)."""
    return os.path.join(WORK, "candidates", f"{s}_{t}")


def view_matrix(s, t, a, b):
    """As scripts/candidates.py names the view's matrix of a against b."""
    _, middle, suffix = split_pattern(COLLECTION.patterns["A"])
    return os.path.join(candidates_view(s, t), f"{a}{middle}{b}{suffix}")


def view_matrices(s, t):
    return [view_matrix(s, t, s, t), view_matrix(s, t, t, s)]


def orthograft_input(w):
    """What an orthograft run reads: the score matrices of the pair and of
    each species against itself, once the species is entered, and the view
    of the chosen candidates."""
    return {
        "info": info(w.s),
        "entered": mark(w.s, "entered"),
        "scores": matrices_of(w),
        "view": view_matrices(w.s, w.t) if CHOOSING else [],
    }


def thresholds_file(s, t):
    """The thresholds a run used and the divergence they came from, for the report."""
    return os.path.join(WORK, "results", s, f"{t}.thresholds.tsv")


def configured_options(s, t):
    return " ".join(f"--{key} {value}" for key, value in configured_thresholds(s, t).items() if value is not None)


def added_file(s, t):
    """The -W file of an addition that leaves the target's table as it is;
    orthograft puts it in the folder of the ortholog tables."""
    return f"added/{s}_{t}.orth"


def written_to(s, t):
    return orth_table(t) if APPEND else f"{COLLECTION.ortholog_folder()}{added_file(s, t)}"
