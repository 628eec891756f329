# One orthograft run per (species, target), and the counts of what it wrote.


# The matrices stored in the collection stay whole: orthograft reads the
# ortholog candidates from a view of them in the work folder.
rule candidates:
    input:
        scores=matrices_of,
        info=[info("{s}"), info("{t}")],
    output:
        view_matrices("{s}", "{t}"),
    log:
        report_log("candidates_{t}"),
    benchmark:
        benchmark("{s}", "candidates_{t}")
    params:
        view=lambda w: candidates_view(w.s, w.t),
        within=f"--within {CANDIDATES['within']}" if "within" in CANDIDATES else "",
        evalue=f"--evalue {config['thresholds']['evalue']}" if "evalue" in config.get("thresholds", {}) else "",
        script=script("candidates.py"),
        collection=lambda w: COLL,  # the folder the program works in, not a file prefix
        config_ini=CONFIG_INI,
    threads: 1
    resources:
        mem_mb=mem_mb("candidates"),
        runtime=runtime("candidates"),
    shell:
        "{params.script} matrices {params.collection:q} {params.config_ini:q} {wildcards.s} {wildcards.t} "
        "{params.view:q} {params.within} {params.evalue} > {log:q} 2>&1"


# Runs inside the collection folder, whose configuration names its files
# relative to it. Additions against one target may run at the same time:
# orthograft locks the target's ortholog table while it reads and appends.
rule orthograft:
    input:
        unpack(orthograft_input),
    output:
        results=os.path.join(WORK, "results", "{s}", "{t}.tsv"),
        thresholds=os.path.join(WORK, "results", "{s}", "{t}.thresholds.tsv"),
    log:
        report_log("orthograft_{t}"),
    benchmark:
        benchmark("{s}", "orthograft_{t}")
    params:
        appending=int(APPEND),
        table=lambda w: written_to(w.s, w.t),
        gene_column=COLLECTION.gene_column,
        folder=f"{COLLECTION.ortholog_folder()}added",
        options=lambda w: " ".join(filter(None, [
            "-G0", THRESHOLDS, "" if APPEND else f"-W{added_file(w.s, w.t)}"])),
        results=lambda w: os.path.abspath(os.path.join(WORK, "results", w.s, f"{w.t}.tsv")),
        thresholds=lambda w: os.path.abspath(thresholds_file(w.s, w.t)),
        matrices=lambda w: " ".join(shlex.quote(os.path.abspath(scores(a, b)))
                                    for a, b in ((w.s, w.t), (w.t, w.s), (w.s, w.s))),
        configured=lambda w: configured_options(w.s, w.t),
        rule=CANDIDATES["choice"],
        choosing=int(CHOOSING),
        view=lambda w: os.path.abspath(candidates_view(w.s, w.t)),
        # Relative to the collection, where orthograft runs: it would take
        # an absolute path, beginning with /, for an option.
        config=lambda w: shlex.quote(os.path.relpath(os.path.join(candidates_view(w.s, w.t), "config.ini"), COLL)
                                     if CHOOSING else CONFIG_INI),
        log=lambda w: os.path.abspath(report_log("orthograft_{t}").format(s=w.s, t=w.t)),
        config_ini=CONFIG_INI,
        config_path=in_coll(CONFIG_INI),
        collection=lambda w: COLL,  # the folder the program works in, not a file prefix
        orthograft=ORTHOGRAFT,
        plain=PLAIN,
        thresholds_script=script("thresholds.py"),
        collection_script=script("collection.py"),
        results_script=script("results.py"),
        candidates_script=script("candidates.py"),
    threads: 1
    resources:
        mem_mb=mem_mb("orthograft"),
        runtime=runtime("orthograft"),
    # The record of the addition, not the block alone, tells whether the
    # block is still to append, or was appended by this addition before its
    # run was stopped; a block no record accounts for stops the job. The
    # weight thresholds not set in the configuration follow the pair's
    # divergence (docs/workflow.md); a job run again decides the same.
    shell:
        """
        weights=$({params.thresholds_script} {params.matrices} --config {params.config_path:q} {params.configured} \
            --candidates {params.rule} --tsv {params.thresholds:q} 2> {params.log:q})
        cd {params.collection:q}
        [ {params.appending} = 1 ] || mkdir -p {params.folder:q}
        state=$({params.collection_script} begin-target . {wildcards.s} {wildcards.t} {params.table:q} \
            {params.gene_column:q} 2>> {params.log:q})
        if [ "$state" = append ]; then
            [ {params.choosing} = 0 ] || {params.candidates_script} config . {params.config_ini:q} {params.view:q} \
                2>> {params.log:q}
            {params.orthograft:q} {params.options} $weights {wildcards.s} {wildcards.t} {params.config} 2>&1 \
                | {params.plain} >> {params.log:q}
        else
            echo "{params.table}: the block of {wildcards.s} was appended before this job was stopped" >> {params.log:q}
        fi
        {params.collection_script} end-target . {wildcards.s} {wildcards.t} {params.table:q} 2>> {params.log:q}
        {params.results_script} {params.config_ini:q} {wildcards.s} {wildcards.t} {params.table:q} \
            > {params.results:q} 2>> {params.log:q}
        """
