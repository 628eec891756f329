# The DIAMOND mode of each search (docs/workflow.md, "Search settings"):
# without a mode in the configuration, a small fast probe of each (added
# species S, target T) decides between fast and the default mode for both
# searches of the pair (scripts/plan.py); a target against itself, whose
# divergence is 1, is searched fast. A configured mode is used for every
# search, as before, and no probe runs.


def plan_file(s, t):
    return os.path.join(WORK, "plan", f"{s}_{t}.tsv")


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
    return [plan_file(*pair)] if pair else []


def search_mode(w):
    """The mode, as the shell gets it: the configured one, fast for a target
    against itself when planned, or read from the pair's plan."""
    pair = planned_pair(w.a, w.b)
    if pair:
        return f"$({PYTHON} {shlex.quote(os.path.join(SCRIPTS, 'plan.py'))} mode {shlex.quote(plan_file(*pair))})"
    if w.a == w.b and w.a not in ADD and not SENSITIVITY_SET:
        return "fast"
    return SEARCH["sensitivity"]


rule probe_sample:
    input:
        sieved("{s}"),
    output:
        faa=os.path.join(WORK, "plan", "sample", "{s}.faa"),
        own=os.path.join(WORK, "plan", "sample", "{s}.m8"),
    log:
        work_log("{s}", "probe_sample"),
    benchmark:
        benchmark("{s}", "probe_sample")
    params:
        evalue=SEARCH["evalue"],
        max_target_seqs=SEARCH["max_target_seqs"],
    threads: 1
    resources:
        mem_mb=mem_mb("search"),
        runtime=runtime("search"),
    shell:
        "{PYTHON} {SCRIPTS}/plan.py sample {input:q} {output.faa:q} > {log:q} 2>&1 && "
        "{DIAMOND} blastp --query {output.faa:q} --db {output.faa:q} --out {output.own:q} --fast "
        "--evalue {params.evalue} --max-target-seqs {params.max_target_seqs} "
        "--outfmt 6 qseqid sseqid bitscore evalue --threads {threads} >> {log:q} 2>&1"


rule plan:
    input:
        faa=os.path.join(WORK, "plan", "sample", "{s}.faa"),
        own=os.path.join(WORK, "plan", "sample", "{s}.m8"),
        db=database("{t}"),
    output:
        plan_file("{s}", "{t}"),
    log:
        work_log("{s}", "plan_{t}"),
    benchmark:
        benchmark("{s}", "plan_{t}")
    params:
        probe=lambda w: os.path.join(WORK, "plan", f"{w.s}_{w.t}.m8"),
        mode=SEARCH["sensitivity"],
        evalue=SEARCH["evalue"],
        max_target_seqs=SEARCH["max_target_seqs"],
    threads: 1
    resources:
        mem_mb=mem_mb("search"),
        runtime=runtime("search"),
    shell:
        "{DIAMOND} blastp --query {input.faa:q} --db {input.db:q} --out {params.probe:q} --fast "
        "--evalue {params.evalue} --max-target-seqs {params.max_target_seqs} "
        "--outfmt 6 qseqid sseqid bitscore evalue --threads {threads} > {log:q} 2>&1 && "
        "{PYTHON} {SCRIPTS}/plan.py decide {params.probe:q} {input.own:q} --mode {params.mode} "
        "--out {output:q} 2>> {log:q} && rm -f {params.probe:q}"


# The targets of an added species S are searched against S's database in one
# run per mode (scripts/batch.py): exact, since a hit's E-value depends on
# the database and its query alone. Only the targets whose matrix against S
# is still to make take part.
TARGET_BATCH = {s: [t for t in spec["targets"] if not os.path.exists(scores(t, s))] for s, spec in ADD.items()}


def batch_queries(w):
    return " ".join(f"--query {t} {shlex.quote(sieved(t))} "
                    + (shlex.quote(plan_file(w.s, t)) if planned_pair(t, w.s) else SEARCH["sensitivity"])
                    for t in TARGET_BATCH[w.s])


rule search_targets:
    input:
        queries=lambda w: [sieved(t) for t in TARGET_BATCH[w.s]],
        db=database("{s}"),
        plans=lambda w: [plan_file(w.s, t) for t in TARGET_BATCH[w.s] if planned_pair(t, w.s)],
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
