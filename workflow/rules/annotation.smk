# The new species' gene info file, and its entry in the collection.


rule geneinfo:
    input:
        proteome=lambda w: ADD[w.s]["proteome"],
        annotation=lambda w: ADD[w.s]["annotation"] or [],
    output:
        info("{s}"),
    log:
        report_log("geneinfo"),
    benchmark:
        benchmark("{s}", "geneinfo")
    params:
        kind=lambda w: ADD[w.s]["kind"],
        annotation=lambda w: f"--annotation {shlex.quote(ADD[w.s]['annotation'])}" if ADD[w.s]["annotation"] else "",
        prefix=lambda w: ADD[w.s]["gene_prefix"],
        config_ini=in_coll(CONFIG_INI),
    threads: 1
    resources:
        mem_mb=mem_mb("geneinfo"),
        runtime=runtime("geneinfo"),
    shell:
        "{PYTHON} {SCRIPTS}/geneinfo.py --proteome {input.proteome:q} --kind {params.kind:q} "
        "{params.annotation} --config {params.config_ini:q} --out {output:q} "
        "--gene-prefix={params.prefix:q} > {log:q} 2>&1"


# Copies the proteome to the protein folder and enters the species in
# config.ini and the species list. The copy keeps the compression of the
# file given, so its name ends in .faa or .faa.gz, which no single output
# pattern can say: the mark of this step stands for it. Entering needs the
# gene info file, since orthograft reads the gene info of every species
# entered.
rule enter:
    input:
        proteome=lambda w: ADD[w.s]["proteome"],
        info=info("{s}"),
    output:
        touch(mark("{s}", "entered")),
    log:
        report_log("enter"),
    benchmark:
        benchmark("{s}", "enter")
    params:
        file=lambda w: ADD[w.s]["file"],
    threads: 1
    resources:
        mem_mb=mem_mb("enter"),
        runtime=runtime("enter"),
    shell:
        "{PYTHON} {SCRIPTS}/collection.py enter {COLL:q} {CONFIG_INI:q} {SPECIES_LIST:q} {PROTEIN_FOLDER:q} "
        "{wildcards.s} {input.proteome:q} {params.file:q} > {log:q} 2>&1"
