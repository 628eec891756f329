# One orthograft run per (species, target), and the counts of what it wrote.


# Runs inside the collection folder, whose configuration names its files
# relative to it. Additions against one target may run at the same time:
# orthograft locks the target's ortholog table while it reads and appends.
# The matrices stored in the collection stay whole: orthograft reads the
# ortholog candidates from a view of them in the work folder, which the job
# makes first (scripts/graft.py). Against a target of the collection, the
# job first searches S against T and makes the pair's two matrices: S_T
# from that search (as rule search does), T_S from T's lines of the batch
# of S's targets, or from the search of the pair alone. Snakemake's cost
# grows with the jobs it plans and starts: with a job of their own for the
# search and for T_S, ten species added against 400 made 13,016 jobs to
# plan, now 5,016.
rule orthograft:
    input:
        unpack(orthograft_input),
    output:
        results=results_file("{s}", "{t}"),
        thresholds=os.path.join(WORK, "results", "{s}", "{t}.thresholds.tsv"),
        pair=scores("{s}", "{t}"),
        matrix=scores("{t}", "{s}"),
    log:
        orthograft=report_log("orthograft_{t}"),
        search=work_log("{s}", "search_{s}_{t}"),
        scores=work_log("{t}", "scores_{t}_{s}"),
    benchmark:
        benchmark("{s}", "orthograft_{t}")
    params:
        command=orthograft_command,
    wildcard_constraints:
        t=alternatives(set(TARGETS) - set(ADD)),
    threads: RESOURCES["search"][0]
    resources:
        mem_mb=searched_graft_request("mem_mb"),
        runtime=searched_graft_request("runtime"),
    # The record of the addition, not the block alone, tells whether the
    # block is still to append, or was appended by this addition before its
    # run was stopped; a block no record accounts for stops the job. The
    # weight thresholds not set in the configuration follow the pair's
    # divergence (docs/workflow.md); a job run again decides the same. A
    # species added by the workflow has no ortholog table until it is first
    # a target: orthograft reads the target's table, so an empty one is made.
    shell:
        "{params.command}"


# Against a species added earlier in the same run, both matrices of the
# pair come from the searches of added species (rule search).
use rule orthograft as orthograft_added with:
    output:
        results=results_file("{s}", "{t}"),
        thresholds=os.path.join(WORK, "results", "{s}", "{t}.thresholds.tsv"),
    log:
        orthograft=report_log("orthograft_{t}"),
    wildcard_constraints:
        t=alternatives(ADD),
    threads: 1
    resources:
        mem_mb=mem_mb("orthograft"),
        runtime=runtime("orthograft"),
