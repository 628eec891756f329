# The search plan of each added species and the search of its targets
# against it (the functions they use: common.smk, "search plan").


# One DIAMOND run per added species: its sample against one database of the
# sample and every target (scripts/plan.py).
rule plan:
    input:
        query=sieved("{s}"),
        targets=lambda w: [sieved(t) for t in ADD[w.s]["targets"]],
        targets_list=plan_targets_file("{s}"),
    output:
        plan_file("{s}"),
    log:
        work_log("{s}", "plan"),
    benchmark:
        benchmark("{s}", "plan")
    params:
        folder=lambda w: os.path.join(WORK, "plan", w.s),
        targets=plan_targets,
        files=lambda w, input: " ".join(shlex.quote(f) for f in input.targets),
        mode=SEARCH["sensitivity"],
        evalue=SEARCH["evalue"],
        script=script("plan.py"),
        watch=script("watch.py"),
        stall_seconds=STALL_SECONDS,
        diamond=DIAMOND,
    threads: 1
    resources:
        mem_mb=mem_mb("search", "probe"),
        runtime=runtime("search", "probe"),
    shell:
        """
        mkdir -p {params.folder:q}
        {params.script} sample {input.query:q} {params.folder:q}/sample.faa > {log:q} 2>&1
        cat {params.folder:q}/sample.faa {params.files} > {params.folder:q}/db.faa
        {params.watch} {params.stall_seconds} 3 {params.diamond:q} blastp --query {params.folder:q}/sample.faa \
            --db {params.folder:q}/db.faa --out {params.folder:q}/probe.m8 --fast --evalue {params.evalue} \
            --max-target-seqs 0 --outfmt 6 qseqid sseqid bitscore evalue --threads {threads} >> {log:q} 2>&1
        {params.script} decide {params.folder:q}/probe.m8 {params.targets} --mode {params.mode} \
            --out {output:q} 2>> {log:q}
        rm -rf {params.folder:q}
        """


# The targets of S whose matrix against S is to make, against S's database
# (common.smk, TARGET_BATCH); the list of them is an input, so that a
# batch left by a stopped run is made again when the list changed.
rule search_targets:
    input:
        queries=lambda w: [sieved(t) for t in TARGET_BATCH[w.s]],
        targets=lambda w: batch_targets_file(w.s),
        db=database("{s}"),
        plans=lambda w: [] if SENSITIVITY_SET else [ancient(plan_file(w.s))],
    output:
        temp(directory(batch_folder("{s}"))),
    log:
        work_log("{s}", "search_targets_{s}"),
    benchmark:
        benchmark("{s}", "search_targets_{s}")
    params:
        queries=batch_queries,
        evalue=SEARCH["evalue"],
        max_target_seqs=SEARCH["max_target_seqs"],
        options=SEARCH["options"],
        script=script("batch.py"),
        watch=script("watch.py"),
        stall_seconds=STALL_SECONDS,
        diamond=DIAMOND,
    threads: RESOURCES["search"][0]
    resources:
        mem_mb=mem_mb("search"),
        runtime=runtime("search"),
    shell:
        "{params.script} run {output:q} {params.queries} -- "
        "{params.watch} {params.stall_seconds} 3 "
        "{params.diamond:q} blastp --db {input.db:q} --evalue {params.evalue} --max-target-seqs {params.max_target_seqs} "
        "--outfmt 6 qseqid sseqid bitscore evalue --threads {threads} {params.options} > {log:q} 2>&1"
