# protsieve, the DIAMOND databases and searches, and the score matrices made
# from their output. Everything but the matrices stays in the work folder.


def sieve_input(w):
    if w.sp in ADD:
        return mark(w.sp, "entered")
    return proteome_in_coll(w.sp)


# One protsieve run per species, so that a changed proteome re-runs its own
# species only; -f 1 turns a species that fails into a failed job.
rule sieve:
    input:
        sieve_input,
    output:
        sieved("{sp}"),
    log:
        work_log("{sp}", "protsieve"),
    benchmark:
        benchmark("{sp}", "protsieve")
    params:
        file=lambda w: FASTA_FILE[w.sp],
        proteins=in_coll(PROTEIN_FOLDER),
        out=os.path.join(WORK, "sieved"),
    threads: 1
    resources:
        mem_mb=mem_mb("sieve"),
        runtime=runtime("sieve"),
    shell:
        """
        list=$(mktemp)
        trap 'rm -f "$list"' EXIT
        printf 'species\\tfasta\\n%s\\t%s\\n' {wildcards.sp} {params.file:q} > "$list"
        mkdir -p {params.out:q}/dup {params.out:q}/status
        {PROTSIEVE} -i {params.proteins:q} -o {params.out:q} -p .faa -d {params.out:q}/dup \
            -s {params.out:q}/status -w 1 -f 1 "$list" "$list" 2>&1 | {PLAIN} > {log:q}
        """


rule makedb:
    input:
        sieved("{sp}"),
    output:
        database("{sp}"),
    log:
        work_log("{sp}", "makedb"),
    benchmark:
        benchmark("{sp}", "makedb")
    params:
        db=lambda w: database(w.sp)[: -len(".dmnd")],
    threads: RESOURCES["makedb"][0]
    resources:
        mem_mb=mem_mb("makedb"),
        runtime=runtime("makedb"),
    shell:
        "{DIAMOND} makedb --in {input:q} --db {params.db:q} --threads {threads} > {log:q} 2>&1"


# Query a against database b. Orthology needs the distant hits too: see
# docs/workflow.md for the settings.
rule search:
    input:
        query=sieved("{a}"),
        db=database("{b}"),
        plan=search_plan,
    output:
        temp(os.path.join(WORK, "search", "{a}_{b}.m8")),
    log:
        work_log("{a}", "search_{a}_{b}"),
    benchmark:
        benchmark("{a}", "search_{a}_{b}")
    params:
        sensitivity=search_mode,
        evalue=SEARCH["evalue"],
        max_target_seqs=SEARCH["max_target_seqs"],
        options=SEARCH["options"],
    threads: RESOURCES["search"][0]
    resources:
        mem_mb=mem_mb("search"),
        runtime=runtime("search"),
    # A search that stalls (a known DIAMOND fault) is started again.
    shell:
        "mode={params.sensitivity} && echo \"search mode: $mode\" > {log:q} && "
        "{PYTHON} {SCRIPTS}/watch.py {STALL_SECONDS} 3 "
        "{DIAMOND} blastp --query {input.query:q} --db {input.db:q} --out {output:q} "
        "--$mode --evalue {params.evalue} --max-target-seqs {params.max_target_seqs} "
        "--outfmt 6 qseqid sseqid bitscore evalue --threads {threads} {params.options} >> {log:q} 2>&1"


# One rule per kind of pair: a target-target matrix already in the collection
# must match no rule, or the new DIAMOND database of the target would make
# Snakemake search it again.
rule scores:
    input:
        os.path.join(WORK, "search", "{a}_{b}.m8"),
    output:
        scores("{a}", "{b}"),
    log:
        work_log("{a}", "scores_{a}_{b}"),
    benchmark:
        benchmark("{a}", "scores_{a}_{b}")
    params:
        self_check=lambda w: "--self-check " + shlex.quote(sieved(w.a)) if w.a == w.b else "",
    wildcard_constraints:
        a=alternatives(ADD),
        b=alternatives(INVOLVED),
    threads: 1
    resources:
        mem_mb=mem_mb("scores"),
        runtime=runtime("scores"),
    shell:
        "{PYTHON} {SCRIPTS}/scores.py {input:q} {output:q} {params.self_check} > {log:q} 2>&1"


# A target's lines against the added species, from the search of all its
# targets at once (rules/plan.smk).
rule scores_target_added:
    input:
        batch=os.path.join(WORK, "search", "batch", "{b}.m8"),
        query=sieved("{a}"),
    output:
        scores("{a}", "{b}"),
    log:
        work_log("{a}", "scores_{a}_{b}"),
    benchmark:
        benchmark("{a}", "scores_{a}_{b}")
    params:
        part=lambda w: os.path.join(WORK, "search", f"{w.a}_{w.b}.m8"),
    wildcard_constraints:
        a=alternatives(TARGETS),
        b=alternatives(ADD),
    threads: 1
    resources:
        mem_mb=mem_mb("scores"),
        runtime=runtime("scores"),
    shell:
        "{PYTHON} {SCRIPTS}/batch.py pick {input.batch:q} {input.query:q} {params.part:q} && "
        "{PYTHON} {SCRIPTS}/scores.py {params.part:q} {output:q} > {log:q} 2>&1 && rm -f {params.part:q}"


# A target's matrix against itself is made for the species added against it,
# and their records say so: removing them removes it.
rule scores_target_target:
    input:
        search=os.path.join(WORK, "search", "{a}_{b}.m8"),
        entered=lambda w: [mark(s, "entered") for s, spec in ADD.items() if w.a in spec["targets"]],
    output:
        scores("{a}", "{b}"),
    log:
        work_log("{a}", "scores_{a}_{b}"),
    benchmark:
        benchmark("{a}", "scores_{a}_{b}")
    params:
        self_check=lambda w: "--self-check " + shlex.quote(sieved(w.a)),
        made=lambda w: " ".join(s for s, spec in ADD.items() if w.a in spec["targets"]),
        matrix=lambda w: COLLECTION.path("A", w.a, w.b),
    wildcard_constraints:
        a=alternatives(SEARCH_TT),
        b=alternatives(SEARCH_TT),
    threads: 1
    resources:
        mem_mb=mem_mb("scores"),
        runtime=runtime("scores"),
    shell:
        "{PYTHON} {SCRIPTS}/scores.py {input.search:q} {output:q} {params.self_check} > {log:q} 2>&1 && "
        "{PYTHON} {SCRIPTS}/collection.py made {COLL:q} {params.matrix:q} {params.made} 2>> {log:q}"
