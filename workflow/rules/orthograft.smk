# One orthograft run per (species, target), and the counts of what it wrote.


def matrices_of(w):
    return [scores(w.s, w.t), scores(w.t, w.s), scores(w.s, w.s), scores(w.t, w.t)]


def candidates_view(s, t):
    """The folder of the collection as orthograft sees it for one addition
    when the candidates are chosen (scripts/candidates.py)."""
    return os.path.join(WORK, "candidates", f"{s}_{t}")


def view_matrix(s, t, a, b):
    """As scripts/candidates.py names the view's matrix of a against b."""
    _, middle, suffix = split_pattern(COLLECTION.patterns["A"])
    return os.path.join(candidates_view(s, t), a + middle + b + suffix)


def view_matrices(s, t):
    return [view_matrix(s, t, s, t), view_matrix(s, t, t, s)]


def orthograft_input(w):
    return {
        "info": info(w.s),
        "entered": mark(w.s, "entered"),
        "scores": matrices_of(w),
        "view": view_matrices(w.s, w.t) if CHOOSING else [],
    }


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
    threads: 1
    resources:
        mem_mb=mem_mb("candidates"),
        runtime=runtime("candidates"),
    shell:
        "{PYTHON} {SCRIPTS}/candidates.py matrices {COLL:q} {CONFIG_INI:q} {wildcards.s} {wildcards.t} {params.view:q} "
        "{params.within} {params.evalue} > {log:q} 2>&1"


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
    return orth_table(t) if APPEND else COLLECTION.ortholog_folder() + added_file(s, t)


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
        folder=COLLECTION.ortholog_folder() + "added",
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
        weights=$({PYTHON} {SCRIPTS}/thresholds.py {params.matrices} {params.configured} --candidates {params.rule} \
            --tsv {params.thresholds:q} 2> {params.log:q})
        cd {COLL:q}
        [ {params.appending} = 1 ] || mkdir -p {params.folder:q}
        state=$({PYTHON} {SCRIPTS}/collection.py begin-target . {wildcards.s} {wildcards.t} {params.table:q} \
            {params.gene_column:q} 2>> {params.log:q})
        if [ "$state" = append ]; then
            [ {params.choosing} = 0 ] || {PYTHON} {SCRIPTS}/candidates.py config . {CONFIG_INI:q} {params.view:q} \
                2>> {params.log:q}
            {ORTHOGRAFT} {params.options} $weights {wildcards.s} {wildcards.t} {params.config} 2>&1 | {PLAIN} >> {params.log:q}
        else
            echo "{params.table}: the block of {wildcards.s} was appended before this job was stopped" >> {params.log:q}
        fi
        {PYTHON} {SCRIPTS}/collection.py end-target . {wildcards.s} {wildcards.t} {params.table:q} 2>> {params.log:q}
        {PYTHON} {SCRIPTS}/results.py {CONFIG_INI:q} {wildcards.s} {wildcards.t} {params.table:q} \
            > {params.results:q} 2>> {params.log:q}
        """
