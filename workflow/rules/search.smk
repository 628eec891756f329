# protsieve, the DIAMOND databases and searches, and the score matrices made
# from their output. Everything but the matrices stays in the work folder.


# One protsieve run per species, so that a changed proteome re-runs its own
# species only; -f 1 turns a species that fails into a failed job. The same
# job then makes the species' DIAMOND database: Snakemake's cost grows with
# the jobs it plans and starts, two per target before.
rule sieve:
    input:
        sieve_input,
    output:
        sieved=sieved("{sp}"),
        db=database("{sp}"),
    log:
        protsieve=work_log("{sp}", "protsieve"),
        makedb=work_log("{sp}", "makedb"),
    benchmark:
        benchmark("{sp}", "protsieve")
    params:
        file=lambda w: FASTA_FILE[w.sp],
        proteins=in_coll(PROTEIN_FOLDER),
        out=lambda w, output: os.path.dirname(output.sieved),
        protsieve=PROTSIEVE,
        plain=PLAIN,
        db=lambda w, output: output.db[: -len(".dmnd")],
        diamond=DIAMOND,
    threads: RESOURCES["makedb"][0]
    resources:
        mem_mb=sieve_request("mem_mb"),
        runtime=sieve_request("runtime"),
    shell:
        """
        list=$(mktemp)
        trap 'rm -f "$list"' EXIT
        printf 'species\\tfasta\\n%s\\t%s\\n' {wildcards.sp} {params.file:q} > "$list"
        mkdir -p {params.out:q}/dup {params.out:q}/status
        {params.protsieve:q} -i {params.proteins:q} -o {params.out:q} -p .faa -d {params.out:q}/dup \\
            -s {params.out:q}/status -w 1 -f 1 "$list" "$list" 2>&1 | {params.plain} > {log.protsieve:q}
        {params.diamond:q} makedb --in {output.sieved:q} --db {params.db:q} --threads {threads} \\
            > {log.makedb:q} 2>&1
        """


# Query a, an added species, against database b, an added species too (a
# against itself, or the two of a pair added in one run), and the score
# matrix made from the search's output (common.smk, search_and_matrix). An
# added species against a target of the collection is searched in the
# orthograft job of the pair (rules/orthograft.smk).
rule search:
    input:
        query=sieved("{a}"),
        db=database("{b}"),
        plan=search_plan,
    output:
        scores("{a}", "{b}"),
    log:
        work_log("{a}", "search_{a}_{b}"),
    benchmark:
        benchmark("{a}", "search_{a}_{b}")
    params:
        # One parameter for the whole command: planning evaluates every
        # parameter of every job.
        command=lambda w, threads: search_and_matrix(w.a, w.b, threads),
    wildcard_constraints:
        a=alternatives(ADD),
        b=alternatives(ADD),
    threads: RESOURCES["search"][0]
    resources:
        mem_mb=mem_mb("search"),
        runtime=runtime("search"),
    shell:
        "{params.command}"


# The searches of the other pairs: a target against an added species'
# database (when not in the batch of all its targets, rules/plan.smk), and a
# target against itself; the orthograft job (rules/orthograft.smk) and rule
# scores_target_target make their matrices.
rule search_pair:
    input:
        query=sieved("{a}"),
        db=database("{b}"),
        plan=search_plan,
    output:
        temp(target_search("{a}", "{b}")),
    log:
        work_log("{a}", "search_{a}_{b}"),
    benchmark:
        benchmark("{a}", "search_{a}_{b}")
    params:
        command=lambda w, output, threads: search_command(w.a, w.b, output[0], threads),
    wildcard_constraints:
        a=alternatives(set(INVOLVED) - set(ADD)),
    threads: RESOURCES["search"][0]
    resources:
        mem_mb=mem_mb("search"),
        runtime=runtime("search"),
    shell:
        "{params.command}"


# One rule per kind of pair: a target-target matrix already in the collection
# must match no rule, or the new DIAMOND database of the target would make
# Snakemake search it again.


# A target's matrix against itself is made for the species added against it,
# and the record of the first of them says so: removing it removes the
# matrix, as when the additions are run one by one.
rule scores_target_target:
    input:
        search=target_search("{a}", "{b}"),
        entered=lambda w: [mark(s, "entered") for s, spec in ADD.items() if w.a in spec["targets"]],
    output:
        scores("{a}", "{b}"),
    log:
        work_log("{a}", "scores_{a}_{b}"),
    benchmark:
        benchmark("{a}", "scores_{a}_{b}")
    params:
        self_check=lambda w: f"--self-check {shlex.quote(sieved(w.a))}",
        made=lambda w: order.first_targeting(ORDER, {s: spec["targets"] for s, spec in ADD.items()}, w.a),
        matrix=lambda w: COLLECTION.path("A", w.a, w.b),
        script=script("scores.py"),
        collection_script=script("collection.py"),
        collection=lambda w: COLL,  # the folder the program works in, not a file prefix
    wildcard_constraints:
        a=alternatives(SEARCH_TT),
        b=alternatives(SEARCH_TT),
    threads: 1
    resources:
        mem_mb=mem_mb("scores"),
        runtime=runtime("scores"),
    shell:
        "{params.script} {input.search:q} {output:q} {params.self_check} > {log:q} 2>&1 && "
        "{params.collection_script} made {params.collection:q} {params.matrix:q} {params.made} 2>> {log:q}"
