# The report of each added species: a table and a picture.


# The thresholds files come with the results files, from the same jobs: not
# named again (planning pays for every input of every job).
rule summary:
    input:
        results=lambda w: [os.path.join(WORK, "results", w.s, f"{t}.tsv") for t in ADD[w.s]["targets"]],
        plans=lambda w: [] if SENSITIVITY_SET else [plan_file(w.s)],
        geneinfo_log=report_log("geneinfo"),
    output:
        tsv=os.path.join(REPORTS, "{s}", "summary.tsv"),
        png=os.path.join(REPORTS, "{s}", "summary.png"),
    log:
        report_log("summary"),
    benchmark:
        benchmark("{s}", "summary")
    params:
        runs=lambda w: " ".join(
            f"--run {t} {shlex.quote(os.path.join(WORK, 'results', w.s, f'{t}.tsv'))} "
            f"{shlex.quote(benchmark(w.s, f'orthograft_{t}'))} {shlex.quote(thresholds_file(w.s, t))}"
            + ("" if SENSITIVITY_SET else f" {shlex.quote(plan_file(w.s))}")
            for t in ADD[w.s]["targets"]),
        mode=f"--search-mode {SEARCH['sensitivity']}" if SENSITIVITY_SET else "",
        kind=lambda w: ADD[w.s]["kind"],
        script=script("report.py"),
    threads: 1
    resources:
        mem_mb=mem_mb("summary"),
        runtime=runtime("summary"),
    shell:
        "{params.script} --species {wildcards.s} --kind {params.kind:q} "
        "--geneinfo-log {input.geneinfo_log:q} {params.runs} {params.mode} --tsv {output.tsv:q} --png {output.png:q} "
        "> {log:q} 2>&1"
