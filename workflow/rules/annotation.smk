# The new species' gene info file, and its entry in the collection.


# The steps of an addition depend on the checksums of its inputs (the
# identity file), not on the files, so that a new copy of the same
# proteome changes nothing.
rule geneinfo:
    input:
        identity=identity_file("{s}"),
    output:
        info=info("{s}"),
    log:
        report_log("geneinfo"),
    benchmark:
        benchmark("{s}", "geneinfo")
    params:
        proteome=lambda w: ADD[w.s]["proteome"],
        kind=lambda w: ADD[w.s]["kind"],
        annotation=lambda w: f"--annotation {shlex.quote(ADD[w.s]['annotation'])}" if ADD[w.s]["annotation"] else "",
        prefix=lambda w: ADD[w.s]["gene_prefix"],
        config_ini=in_coll(CONFIG_INI),
        proteome_out="",
        script=script("geneinfo.py"),
    wildcard_constraints:
        s=alternatives(set(ADD) - REWRITTEN),
    threads: 1
    resources:
        mem_mb=mem_mb("geneinfo"),
        runtime=runtime("geneinfo"),
    shell:
        "{params.script} --proteome {params.proteome:q} --kind {params.kind:q} "
        "{params.annotation} --config {params.config_ini:q} --out {output.info:q} "
        "--gene-prefix={params.prefix:q} {params.proteome_out} > {log:q} 2>&1"


# Kinds whose headers protsieve cannot read (UniProt's sp|ACCESSION|NAME all
# give "sp") get them rewritten; that proteome is the one entered.
use rule geneinfo as geneinfo_rewriting with:
    output:
        info=info("{s}"),
        proteome=rewritten_proteome("{s}"),
    params:
        proteome=lambda w: ADD[w.s]["proteome"],
        kind=lambda w: ADD[w.s]["kind"],
        annotation=lambda w: f"--annotation {shlex.quote(ADD[w.s]['annotation'])}" if ADD[w.s]["annotation"] else "",
        prefix=lambda w: ADD[w.s]["gene_prefix"],
        config_ini=in_coll(CONFIG_INI),
        proteome_out=lambda w: f"--proteome-out {shlex.quote(rewritten_proteome(w.s))}",
        script=script("geneinfo.py"),
    wildcard_constraints:
        s=alternatives(REWRITTEN),


# Records the addition (in the collection's additions/), copies the proteome
# to the protein folder and enters the species in config.ini and the species
# list. The copy keeps the compression of the
# file given, so its name ends in .faa or .faa.gz, which no single output
# pattern can say: the mark of this step stands for it. Entering needs the
# gene info file, since orthograft reads the gene info of every species
# entered.
rule enter:
    input:
        identity=identity_file("{s}"),
        info=info("{s}"),
        rewritten=lambda w: rewritten_proteome(w.s) if w.s in REWRITTEN else [],
    output:
        touch(mark("{s}", "entered")),
    log:
        report_log("enter"),
    benchmark:
        benchmark("{s}", "enter")
    params:
        file=lambda w: ADD[w.s]["file"],
        proteome=lambda w: proteome_to_enter(w.s),
        script=script("collection.py"),
        collection=lambda w: COLL,  # the folder the program works in, not a file prefix
        config_ini=CONFIG_INI,
        species_list=SPECIES_LIST,
        protein_folder=PROTEIN_FOLDER,
    threads: 1
    resources:
        mem_mb=mem_mb("enter"),
        runtime=runtime("enter"),
    shell:
        "{params.script} enter {params.collection:q} {params.config_ini:q} {params.species_list:q} "
        "{params.protein_folder:q} "
        "{wildcards.s} {params.proteome:q} {params.file:q} {input.identity:q} > {log:q} 2>&1"
