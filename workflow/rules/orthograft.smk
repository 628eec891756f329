# One orthograft run per (species, target), and the counts of what it wrote.


# Runs inside the collection folder, whose configuration names its files
# relative to it. Additions against one target may run at the same time:
# orthograft locks the target's ortholog table while it reads and appends.
# The matrices stored in the collection stay whole: orthograft reads the
# ortholog candidates from a view of them in the work folder, which the job
# makes first (scripts/graft.py).
rule orthograft:
    input:
        unpack(orthograft_input),
    output:
        results=results_file("{s}", "{t}"),
        thresholds=os.path.join(WORK, "results", "{s}", "{t}.thresholds.tsv"),
    log:
        report_log("orthograft_{t}"),
    benchmark:
        benchmark("{s}", "orthograft_{t}")
    params:
        graft=script("graft.py"),
        arguments=graft_arguments,
    threads: 1
    resources:
        mem_mb=mem_mb("orthograft"),
        runtime=runtime("orthograft"),
    # The record of the addition, not the block alone, tells whether the
    # block is still to append, or was appended by this addition before its
    # run was stopped; a block no record accounts for stops the job. The
    # weight thresholds not set in the configuration follow the pair's
    # divergence (docs/workflow.md); a job run again decides the same. A
    # species added by the workflow has no ortholog table until it is first
    # a target: orthograft reads the target's table, so an empty one is made.
    shell:
        "{params.graft} {wildcards.s} {wildcards.t} {params.arguments}"
