# The DIAMOND mode of each search (docs/workflow.md, "Search settings"):
# without a mode in the configuration, a small fast probe of each added
# species S decides, for each of its targets T, between fast and the default
# mode for both searches of the pair (scripts/plan.py); a target against
# itself, whose divergence is 1, is searched fast. A configured mode is used
# for every search, as before, and no probe runs.


def plan_file(s):
    """The plan of an added species' searches, named after its targets, so
    that a target added later makes a new plan."""
    key = hashlib.sha256(" ".join(sorted(ADD[s]["targets"])).encode()).hexdigest()[:12]
    return os.path.join(WORK, "plan", f"{s}.{key}.tsv")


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


def search_plan(w):
    pair = planned_pair(w.a, w.b)
    return [plan_file(pair[0])] if pair else []


def search_mode(w):
    """The mode, as the shell gets it: the configured one, fast for a target
    against itself when planned, or read from the pair's plan."""
    pair = planned_pair(w.a, w.b)
    if pair:
        return (f"$({PYTHON} {shlex.quote(os.path.join(SCRIPTS, 'plan.py'))} mode "
                f"{shlex.quote(plan_file(pair[0]))} {shlex.quote(pair[1])})")
    if w.a == w.b and w.a not in ADD and not SENSITIVITY_SET:
        return "fast"
    return SEARCH["sensitivity"]


# One DIAMOND run per added species: its sample against one database of the
# sample and every target (scripts/plan.py).
rule plan:
    input:
        query=sieved("{s}"),
        targets=lambda w: [sieved(t) for t in ADD[w.s]["targets"]],
    output:
        os.path.join(WORK, "plan", "{s}.{key}.tsv"),
    log:
        work_log("{s}", "plan_{key}"),
    benchmark:
        benchmark("{s}", "plan_{key}")
    params:
        folder=lambda w: os.path.join(WORK, "plan", w.s),
        targets=lambda w: " ".join(f"--target {t} {shlex.quote(sieved(t))}" for t in ADD[w.s]["targets"]),
        files=lambda w: " ".join(shlex.quote(sieved(t)) for t in ADD[w.s]["targets"]),
        mode=SEARCH["sensitivity"],
        evalue=SEARCH["evalue"],
    wildcard_constraints:
        key="[0-9a-f]{12}",
    threads: 1
    resources:
        mem_mb=mem_mb("search"),
        runtime=runtime("search"),
    shell:
        """
        mkdir -p {params.folder:q}
        {PYTHON} {SCRIPTS}/plan.py sample {input.query:q} {params.folder:q}/sample.faa > {log:q} 2>&1
        cat {params.folder:q}/sample.faa {params.files} > {params.folder:q}/db.faa
        {PYTHON} {SCRIPTS}/watch.py {STALL_SECONDS} 3 {DIAMOND} blastp --query {params.folder:q}/sample.faa \
            --db {params.folder:q}/db.faa --out {params.folder:q}/probe.m8 --fast --evalue {params.evalue} \
            --max-target-seqs 0 --outfmt 6 qseqid sseqid bitscore evalue --threads {threads} >> {log:q} 2>&1
        {PYTHON} {SCRIPTS}/plan.py decide {params.folder:q}/probe.m8 {params.targets} --mode {params.mode} \
            --out {output:q} 2>> {log:q}
        rm -rf {params.folder:q}
        """


# The targets of an added species S are searched against S's database in one
# run per mode (scripts/batch.py): exact, since a hit's E-value depends on
# the database and its query alone. Only the targets whose matrix against S
# is still to make take part.
TARGET_BATCH = {s: [t for t in spec["targets"] if not os.path.exists(scores(t, s))] for s, spec in ADD.items()}


def batch_queries(w):
    return " ".join(f"--query {t} {shlex.quote(sieved(t))} "
                    + (shlex.quote(plan_file(w.s)) if planned_pair(t, w.s) else SEARCH["sensitivity"])
                    for t in TARGET_BATCH[w.s])


rule search_targets:
    input:
        queries=lambda w: [sieved(t) for t in TARGET_BATCH[w.s]],
        db=database("{s}"),
        plans=lambda w: [] if SENSITIVITY_SET else [plan_file(w.s)],
    output:
        temp(os.path.join(WORK, "search", "batch", "{s}.m8")),
    log:
        work_log("{s}", "search_targets_{s}"),
    benchmark:
        benchmark("{s}", "search_targets_{s}")
    params:
        queries=batch_queries,
        evalue=SEARCH["evalue"],
        max_target_seqs=SEARCH["max_target_seqs"],
        options=SEARCH["options"],
    threads: RESOURCES["search"][0]
    resources:
        mem_mb=mem_mb("search"),
        runtime=runtime("search"),
    shell:
        "{PYTHON} {SCRIPTS}/batch.py run {output:q} {params.queries} -- "
        "{PYTHON} {SCRIPTS}/watch.py {STALL_SECONDS} 3 "
        "{DIAMOND} blastp --db {input.db:q} --evalue {params.evalue} --max-target-seqs {params.max_target_seqs} "
        "--outfmt 6 qseqid sseqid bitscore evalue --threads {threads} {params.options} > {log:q} 2>&1"
