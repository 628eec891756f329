"""Gene info files from each kind of annotation: on the fixtures of
fixtures/annotations/ (one folder per source, each with its annotation and
proteome and, beside them, the files expected from every kind run on them),
and on snippets shaped like the files the tools and databases write.

UPDATE=1 rewrites the expected files of the fixtures, for review."""

import contextlib
import gzip
import io
import os
import shutil
import sys
import tempfile
import unittest

import geneinfo

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "annotations")

# folder, proteome, kind, annotation: each case's expected files are
# folder/KIND.expected.info (the gene info file), KIND.expected.log (standard
# error without the "written:" lines) and, for kinds that rewrite headers,
# KIND.expected.faa (the proteome the collection receives; otherwise it is
# the proteome unchanged).
FIXTURE_CASES = [
    ("refseq", "protein.faa", "gff3", "genomic.gff"),
    ("refseq", "protein.faa", "gtf", "genomic.gtf"),
    ("ensembl", "Homo_sapiens.GRCh38.pep.all.fa", "gff3", "Homo_sapiens.GRCh38.110.gff3"),
    ("ensembl", "Homo_sapiens.GRCh38.pep.all.fa", "gtf", "Homo_sapiens.GRCh38.110.gtf"),
    ("ensembl", "Homo_sapiens.GRCh38.pep.all.fa", "ensembl", None),
    ("uniprot", "UP000005640_9606.fasta", "uniprot", None),
    ("prodigal", "proteins.faa", "gff3", "genes.gff"),
    ("prodigal", "proteins.faa", "none", None),
]


def run_main(args):
    """geneinfo's entry point: its exit code and standard error."""
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        code = geneinfo.main(args)
    return code, err.getvalue()


def read_bytes(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data


def gzip_copy(source, destination):
    with open(source, "rb") as f, gzip.open(destination, "wb") as out:
        shutil.copyfileobj(f, out)


class Fixtures(unittest.TestCase):
    """Each source's files through the command, compared byte for byte."""

    def run_case(self, folder, proteome, kind, annotation, work, compress):
        here = os.path.join(FIXTURES, folder)
        proteome = os.path.join(here, proteome)
        annotation = os.path.join(here, annotation) if annotation else None
        if compress:
            gzip_copy(proteome, os.path.join(work, "proteome.gz"))
            proteome = os.path.join(work, "proteome.gz")
            if annotation:
                gzip_copy(annotation, os.path.join(work, "annotation.gz"))
                annotation = os.path.join(work, "annotation.gz")
        info = os.path.join(work, "info", f"{folder}.txt")
        proteome_out = os.path.join(work, "proteins", f"{folder}.faa" + (".gz" if compress else ""))
        args = ["--proteome", proteome, "--kind", kind, "--config", os.path.join(FIXTURES, "config.ini"),
                "--out", info, "--proteome-out", proteome_out]
        if annotation:
            args += ["--annotation", annotation]
        code, err = run_main(args)
        self.assertEqual(code, 0, err)
        log = "".join(line for line in err.splitlines(True) if not line.startswith("written: "))
        return read_bytes(info), log.encode(), read_bytes(proteome_out), proteome_out

    def test_fixtures(self):
        update = os.environ.get("UPDATE") == "1"
        for folder, proteome, kind, annotation in FIXTURE_CASES:
            expected = os.path.join(FIXTURES, folder, kind + ".expected.")
            rewrites = kind in geneinfo.REWRITING_KINDS
            for compress in (False, True):
                with self.subTest(folder=folder, kind=kind, compress=compress), \
                        tempfile.TemporaryDirectory() as work:
                    info, log, fasta, fasta_path = self.run_case(folder, proteome, kind, annotation, work, compress)
                    if update and not compress:
                        for suffix, data in (("info", info), ("log", log)) + ((("faa", fasta),) if rewrites else ()):
                            with open(expected + suffix, "wb") as f:
                                f.write(data)
                    self.assertEqual(info, read_bytes(expected + "info"))
                    self.assertEqual(log, read_bytes(expected + "log"))
                    original = os.path.join(FIXTURES, folder, proteome)
                    self.assertEqual(fasta, read_bytes(expected + "faa" if rewrites else original))
                    if compress:
                        # A second run writes the same bytes: the copy step
                        # then leaves the collection's proteome as it is.
                        with open(fasta_path, "rb") as f:
                            first = f.read()
                        self.run_case(folder, proteome, kind, annotation, work, compress)
                        with open(fasta_path, "rb") as f:
                            self.assertEqual(f.read(), first)

    def test_uniprot_needs_the_rewritten_proteome(self):
        # Without --proteome-out the collection would get headers whose
        # identifiers (sp, tr) differ from the gene info file's.
        here = os.path.join(FIXTURES, "uniprot")
        with tempfile.TemporaryDirectory() as work:
            info = os.path.join(work, "info.txt")
            args = ["--proteome", os.path.join(here, "UP000005640_9606.fasta"), "--kind", "uniprot",
                    "--config", os.path.join(FIXTURES, "config.ini"), "--out", info]
            code, err = run_main(args)
            self.assertEqual(code, 1)
            self.assertIn("give --proteome-out", err)
            self.assertFalse(os.path.exists(info))
            # The rewritten proteome needs no rewriting: same gene info file.
            code, err = run_main(["--proteome", os.path.join(here, "uniprot.expected.faa")] + args[2:])
            self.assertEqual(code, 0, err)
            self.assertNotIn("headers rewritten", err)
            self.assertEqual(read_bytes(info), read_bytes(os.path.join(here, "uniprot.expected.info")))

    def test_header_kinds_do_not_read_the_annotation(self):
        here = os.path.join(FIXTURES, "ensembl")
        with tempfile.TemporaryDirectory() as work:
            code, err = run_main(["--proteome", os.path.join(here, "Homo_sapiens.GRCh38.pep.all.fa"),
                                  "--kind", "ensembl", "--annotation", os.path.join(here, "Homo_sapiens.GRCh38.110.gtf"),
                                  "--config", os.path.join(FIXTURES, "config.ini"),
                                  "--out", os.path.join(work, "info.txt")])
            self.assertEqual(code, 0, err)
            self.assertIn("reads no annotation file", err)



NCBI_FASTA = """>XP_018106233.1 breast cancer type 2 susceptibility protein isoform X1 [Xenopus laevis]
MPIGSKERPTFFEIFKTRCNKADLGPISLNWFEELSSEAPPYNSEPAEESEHKNNNYEPNLFKTPQRKPSYNQLASTPII
>XP_018106234.1 breast cancer type 2 susceptibility protein isoform X2 [Xenopus laevis]
MPIGSKERPTFFEIFKTRCNKADLGPISLNWFEELSSEAPPYNSEPAEESEHKNNNYEP
>NP_001081567.1 cellular tumor antigen p53 [Xenopus laevis]
MEPSSETGMDPPLSQETFEDLWSLLPDPLQTVTCRLDNLSEFPDYPLAADLTVLQEGLMG
"""

NCBI_GFF3 = """##gff-version 3
#!genome-build Xenopus_laevis_v10.1
NC_054371.1\tGnomon\tgene\t1000\t90000\t.\t+\t.\tID=gene-brca2.L;Dbxref=GeneID:108711183,Xenbase:XB-GENE-478054;Name=brca2.L;gene_biotype=protein_coding
NC_054371.1\tGnomon\tmRNA\t1000\t90000\t.\t+\t.\tID=rna-XM_018250744.2;Parent=gene-brca2.L;Name=XM_018250744.2;product=breast cancer 2%2C isoform X1
NC_054371.1\tGnomon\tCDS\t1200\t1300\t.\t+\t0\tID=cds-XP_018106233.1;Parent=rna-XM_018250744.2;Name=XP_018106233.1;protein_id=XP_018106233.1
NC_054371.1\tGnomon\tCDS\t2200\t2400\t.\t+\t1\tID=cds-XP_018106233.1;Parent=rna-XM_018250744.2;Name=XP_018106233.1;protein_id=XP_018106233.1
NC_054371.1\tGnomon\tmRNA\t1000\t80000\t.\t+\t.\tID=rna-XM_018250745.2;Parent=gene-brca2.L;Name=XM_018250745.2
NC_054371.1\tGnomon\tCDS\t1200\t1300\t.\t+\t0\tID=cds-XP_018106234.1;Parent=rna-XM_018250745.2;protein_id=XP_018106234.1
NC_054371.1\tBestRefSeq\tgene\t500000\t510000\t.\t-\t.\tID=gene-tp53.L;Name=tp53.L;gene_biotype=protein_coding
NC_054371.1\tBestRefSeq\tmRNA\t500000\t510000\t.\t-\t.\tID=rna-NM_001088098.1;Parent=gene-tp53.L
NC_054371.1\tBestRefSeq\tCDS\t500100\t500400\t.\t-\t0\tID=cds-NP_001081567.1;Parent=rna-NM_001088098.1;protein_id=NP_001081567.1
NC_054371.1\tGnomon\tCDS\t700000\t700300\t.\t+\t0\tID=cds-XP_099999999.1;Parent=rna-XM_0999;protein_id=XP_099999999.1
"""

# CDS lines before their mRNA and gene, bacterial style (CDS under the gene).
NCBI_PROKARYOTE_GFF3 = """##gff-version 3
NC_000913.3\tRefSeq\tCDS\t190\t255\t.\t+\t0\tID=cds-NP_414542.1;Parent=gene-b0001;Name=NP_414542.1;gene=thrL;protein_id=NP_414542.1
NC_000913.3\tRefSeq\tgene\t190\t255\t.\t+\t.\tID=gene-b0001;Name=thrL;locus_tag=b0001
NC_000913.3\tRefSeq\tgene\t337\t2799\t.\t+\t.\tID=gene-b0002;Name=thrA;locus_tag=b0002
NC_000913.3\tRefSeq\tCDS\t337\t2799\t.\t+\t0\tID=cds-NP_414543.1;Parent=gene-b0002;Name=NP_414543.1;gene=thrA;protein_id=NP_414543.1
##FASTA
>NC_000913.3
AGCTTTTCATTCTGACTGCAACGGGCAATATGTCTCTGTGTGGATTAAAAAAAGAGTGTCTGATAGCAGC
"""

PROKARYOTE_FASTA = """>NP_414542.1 thr operon leader peptide [Escherichia coli str. K-12 substr. MG1655]
MKRISTTITTTITITTGNGAG
>NP_414543.1 fused aspartate kinase/homoserine dehydrogenase 1 [Escherichia coli str. K-12 substr. MG1655]
MRVLKFGGTSVANAERFLRVADILESNARQGQVATVLSAPAKITNHLVAMIEKTISGQDA
"""

PRODIGAL_FASTA = """>NC_000913.3_1 # 337 # 2799 # 1 # ID=1_1;partial=00;start_type=ATG;rbs_motif=GGAG/GAGG;rbs_spacer=5-10bp;gc_cont=0.531
MRVLKFGGTSVANAERFLRVADILESNARQGQVATVLSAPAKITNHLVAMIEKTISGQDA*
>NC_000913.3_2 # 2801 # 3733 # 1 # ID=1_2;partial=00;start_type=ATG;rbs_motif=GGA/GAG/AGG;rbs_spacer=5-10bp;gc_cont=0.563
MVKVYAPASSANMSVGFDVLGAAVTPVDGALLGDVVTVEAAETFSLNNLGRFADKLPSEP*
>NZ_CP009001.1_1 # 10 # 300 # -1 # ID=2_1;partial=10;start_type=Edge;rbs_motif=None;rbs_spacer=None;gc_cont=0.49
MSKIALLAGGSGFIGSAIAHALHQAGHHVTLVDNLSRGHRENLPADVR*
"""

PRODIGAL_GFF = """##gff-version  3
# Sequence Data: seqnum=1;seqlen=4641652;seqhdr="NC_000913.3 Escherichia coli str. K-12 substr. MG1655, complete genome"
# Model Data: version=Prodigal.v2.6.3;run_type=Single;model="Ab initio";gc_cont=50.79;transl_table=11;uses_sd=1
NC_000913.3\tProdigal_v2.6.3\tCDS\t337\t2799\t361.7\t+\t0\tID=1_1;partial=00;start_type=ATG;rbs_motif=GGAG/GAGG;rbs_spacer=5-10bp;gc_cont=0.531;conf=99.99;score=361.69;cscore=345.36;sscore=16.33;rscore=10.88;uscore=0.17;tscore=3.53;
NC_000913.3\tProdigal_v2.6.3\tCDS\t2801\t3733\t168.3\t+\t0\tID=1_2;partial=00;start_type=ATG;rbs_motif=GGA/GAG/AGG;rbs_spacer=5-10bp;gc_cont=0.563;conf=99.99;score=168.28;
NZ_CP009001.1\tProdigal_v2.6.3\tCDS\t10\t300\t20.1\t-\t0\tID=2_1;partial=10;start_type=Edge;rbs_motif=None;rbs_spacer=None;gc_cont=0.49;conf=99.0;score=20.1;
"""

ENSEMBL_FASTA = """>ENSP00000369497.3 pep chromosome:GRCh38:13:32315507:32400268:1 gene:ENSG00000139618.19 transcript:ENST00000380152.8 gene_biotype:protein_coding transcript_biotype:protein_coding gene_symbol:BRCA2
MPIGSKERPTFFEIFKTRCNKADLGPISLNWFEELSSEAPPYNSEPAEESEHKNNNYEPN
>ENSP00000439902.1 pep chromosome:GRCh38:13:32315508:32400268:1 gene:ENSG00000139618.19 transcript:ENST00000544455.6 gene_biotype:protein_coding
MPIGSKERPTFFEIFKTRCNKADLGPISLNWFEELSSEAPPYNSEPAEESEHKNN
>ENSP00000269305.4 pep chromosome:GRCh38:17:7661779:7687538:-1 gene:ENSG00000141510.19 transcript:ENST00000269305.9 gene_biotype:protein_coding
MEEPQSDPSVEPPLSQETFSDLWKLLPENNVLSPLPSQAMDDLMLSPDDIEQWFTEDPGP
"""

ENSEMBL_GFF3 = """##gff-version 3
13\tensembl_havana\tgene\t32315508\t32400268\t.\t+\t.\tID=gene:ENSG00000139618;Name=BRCA2;biotype=protein_coding;gene_id=ENSG00000139618;version=19
13\tensembl_havana\tmRNA\t32315508\t32400268\t.\t+\t.\tID=transcript:ENST00000380152;Parent=gene:ENSG00000139618;transcript_id=ENST00000380152;version=8
13\tensembl_havana\tCDS\t32316422\t32316527\t.\t+\t0\tID=CDS:ENSP00000369497;Parent=transcript:ENST00000380152;protein_id=ENSP00000369497
13\tensembl_havana\tmRNA\t32315508\t32400268\t.\t+\t.\tID=transcript:ENST00000544455;Parent=gene:ENSG00000139618;transcript_id=ENST00000544455
13\tensembl_havana\tCDS\t32316422\t32316527\t.\t+\t0\tID=CDS:ENSP00000439902;Parent=transcript:ENST00000544455;protein_id=ENSP00000439902
17\tensembl_havana\tgene\t7661779\t7687538\t.\t-\t.\tID=gene:ENSG00000141510;Name=TP53;biotype=protein_coding
17\tensembl_havana\tmRNA\t7661779\t7687538\t.\t-\t.\tID=transcript:ENST00000269305;Parent=gene:ENSG00000141510
17\tensembl_havana\tCDS\t7669609\t7669690\t.\t-\t0\tID=CDS:ENSP00000269305;Parent=transcript:ENST00000269305;protein_id=ENSP00000269305
"""

ENSEMBL_GTF = """#!genome-build GRCh38.p14
13\tensembl_havana\tgene\t32315508\t32400268\t.\t+\t.\tgene_id "ENSG00000139618"; gene_version "19"; gene_name "BRCA2"; gene_biotype "protein_coding";
13\tensembl_havana\tCDS\t32316422\t32316527\t.\t+\t0\tgene_id "ENSG00000139618"; gene_version "19"; transcript_id "ENST00000380152"; transcript_version "8"; exon_number "2"; protein_id "ENSP00000369497"; protein_version "3";
13\tensembl_havana\tCDS\t32316422\t32316527\t.\t+\t0\tgene_id "ENSG00000139618"; transcript_id "ENST00000544455"; protein_id "ENSP00000439902"; protein_version "1";
17\tensembl_havana\texon\t7669609\t7669690\t.\t-\t.\tgene_id "ENSG00000141510"; transcript_id "ENST00000269305"; exon_number "1";
17\tensembl_havana\tCDS\t7669609\t7669690\t.\t-\t0\tgene_id "ENSG00000141510"; transcript_id "ENST00000269305"; protein_id "ENSP00000269305"; protein_version "4";
"""

# Gene predictors name proteins after their transcripts and give no protein_id.
AUGUSTUS_FASTA = """>g1.t1
MSKGEELFTGVVPILVELDGDVNGHKFSVSGEGEGDATYGKLTLKFICTTGKLPVPWPTL
>g1.t2
MSKGEELFTGVVPILVELDGDVNGHKFSVSGEGEG
>g2.t1
MVSKGEEDNMAIIKEFMRFKVHMEGSVNGHEFEIEGEGEGRPYEGTQTAKLKVTKGGPLP
"""

AUGUSTUS_GTF = """# start gene g1
chr1\tAUGUSTUS\tgene\t1000\t3000\t0.95\t+\t.\tg1
chr1\tAUGUSTUS\ttranscript\t1000\t3000\t0.8\t+\t.\tg1.t1
chr1\tAUGUSTUS\tCDS\t1100\t1400\t0.9\t+\t0\ttranscript_id "g1.t1"; gene_id "g1";
chr1\tAUGUSTUS\tCDS\t1100\t1300\t0.9\t+\t0\ttranscript_id "g1.t2"; gene_id "g1";
chr1\tAUGUSTUS\tCDS\t5100\t5400\t0.9\t+\t0\ttranscript_id "g2.t1"; gene_id "g2";
"""

AUGUSTUS_GFF3 = """##gff-version 3
chr1\tAUGUSTUS\tgene\t1000\t3000\t0.95\t+\t.\tID=g1;
chr1\tAUGUSTUS\tmRNA\t1000\t3000\t0.8\t+\t.\tID=g1.t1;Parent=g1;
chr1\tAUGUSTUS\tCDS\t1100\t1400\t0.9\t+\t0\tID=g1.t1.CDS1;Parent=g1.t1;
chr1\tAUGUSTUS\tmRNA\t1000\t3000\t0.8\t+\t.\tID=g1.t2;Parent=g1;
chr1\tAUGUSTUS\tCDS\t1100\t1300\t0.9\t+\t0\tID=g1.t2.CDS1;Parent=g1.t2;
chr1\tAUGUSTUS\tgene\t5000\t6000\t0.95\t+\t.\tID=g2;
chr1\tAUGUSTUS\tmRNA\t5000\t6000\t0.8\t+\t.\tID=g2.t1;Parent=g2;
chr1\tAUGUSTUS\tCDS\t5100\t5400\t0.9\t+\t0\tID=g2.t1.CDS1;Parent=g2.t1;
"""

TABLE = """# protein\tgene
XP_018106233.1\tbrca2.L
XP_018106234.1\tbrca2.L

NP_001081567.1\ttp53.L
NP_000000000.1\tnot_in_proteome
"""

NCBI_CDS_HEADERS = """>lcl|NC_000913.3_prot_NP_414542.1_1 [gene=thrL] [locus_tag=b0001] [protein=thr operon leader peptide] [protein_id=NP_414542.1]
MKRISTTITTTITITTGNGAG
>lcl|NC_000913.3_prot_NP_414543.1_2 [gene=thrA] [locus_tag=b0002] [protein=fused aspartate kinase] [protein_id=NP_414543.1]
MRVLKFGGTSVANAERFLRVADILESNARQGQVATVLSAPAKITNHLVAMIEKTISGQDA
"""

UNIPROT_FASTA = """>sp|P51587|BRCA2_HUMAN Breast cancer type 2 susceptibility protein OS=Homo sapiens OX=9606 GN=BRCA2 PE=1 SV=4
MPIGSKERPTFFEIFKTRCNKADLGPISLNWFEELSSEAPPYNSEPAEESEHKNNNYEPN
>sp|Q8N7X0-3|ADGB_HUMAN Isoform 3 of Androglobin OS=Homo sapiens OX=9606
MASKQTKKKEVHRINSAHGSDKSKDFYPFGSNVQSGSTEQKKGKFPL
>sp|P51587-2|BRCA2_HUMAN Isoform 2 of Breast cancer type 2 susceptibility protein OS=Homo sapiens OX=9606 GN=BRCA2
MPIGSKERPTFFEIFKTRCNKADLGPISLNW
>sp|Q8N7X0|ADGB_HUMAN Androglobin OS=Homo sapiens OX=9606 PE=1 SV=3
MASKQTKKKEVHRINSAHGSDKSKDFYPFGSNVQSGSTEQKKGKFPLLK
>my_protein added by hand
MKV
"""

GENE_EQUALS_FASTA = """>p1 locus=lp1;gene=abcA;product=transporter
MKV
>p2 gene=abcA
MKA
>p3 no gene named here
MKC
"""


class Cases(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def file(self, name, text, compress=False):
        path = os.path.join(self.tmp.name, name)
        if compress:
            with gzip.open(path, "wt") as f:
                f.write(text)
        else:
            with open(path, "w") as f:
                f.write(text)
        return path

    def build(self, fasta, kind, annotation=None, compress=False):
        proteome = self.file("proteome.faa" + (".gz" if compress else ""), fasta, compress)
        path = self.file("annotation" + (".gz" if compress else ""), annotation, compress) if annotation else None
        table, counts = geneinfo.build(proteome, kind, path)
        return dict(table), counts

    def test_kinds(self):
        own = geneinfo.OWN_GENE_PREFIX
        cases = [
            ("NCBI GFF3: CDS -> mRNA -> gene, isoforms, a CDS of a protein not in the proteome",
             NCBI_FASTA, "gff3", NCBI_GFF3,
             {"XP_018106233.1": "gene-brca2.L", "XP_018106234.1": "gene-brca2.L",
              "NP_001081567.1": "gene-tp53.L"}),
            ("NCBI prokaryote GFF3: CDS directly under the gene, written before it",
             PROKARYOTE_FASTA, "gff3", NCBI_PROKARYOTE_GFF3,
             {"NP_414542.1": "gene-b0001", "NP_414543.1": "gene-b0002"}),
            ("prodigal: CDS ID=1_1 matches the header's ID=, no gene features",
             PRODIGAL_FASTA, "gff3", PRODIGAL_GFF,
             {"NC_000913.3_1": own + "NC_000913.3_1", "NC_000913.3_2": own + "NC_000913.3_2",
              "NZ_CP009001.1_1": own + "NZ_CP009001.1_1"}),
            ("Ensembl GFF3: protein_id without the FASTA version; gene_id of the gene, else its ID",
             ENSEMBL_FASTA, "gff3", ENSEMBL_GFF3,
             {"ENSP00000369497.3": "ENSG00000139618", "ENSP00000439902.1": "ENSG00000139618",
              "ENSP00000269305.4": "gene:ENSG00000141510"}),
            ("Augustus GFF3: proteins named after their mRNA",
             AUGUSTUS_FASTA, "gff3", AUGUSTUS_GFF3,
             {"g1.t1": "g1", "g1.t2": "g1", "g2.t1": "g2"}),
            ("Ensembl GTF: protein_id and protein_version",
             ENSEMBL_FASTA, "gtf", ENSEMBL_GTF,
             {"ENSP00000369497.3": "ENSG00000139618", "ENSP00000439902.1": "ENSG00000139618",
              "ENSP00000269305.4": "ENSG00000141510"}),
            ("Augustus GTF: transcript_id only",
             AUGUSTUS_FASTA, "gtf", AUGUSTUS_GTF,
             {"g1.t1": "g1", "g1.t2": "g1", "g2.t1": "g2"}),
            ("two-column table with a comment, an empty line and an unknown protein",
             NCBI_FASTA, "table", TABLE,
             {"XP_018106233.1": "brca2.L", "XP_018106234.1": "brca2.L", "NP_001081567.1": "tp53.L"}),
            ("Ensembl pep headers, header:gene:",
             ENSEMBL_FASTA, "header:gene:", None,
             {"ENSP00000369497.3": "ENSG00000139618.19", "ENSP00000439902.1": "ENSG00000139618.19",
              "ENSP00000269305.4": "ENSG00000141510.19"}),
            ("gene= after ; and after a blank; a header without it gets its own gene",
             GENE_EQUALS_FASTA, "header:gene=", None,
             {"p1": "abcA", "p2": "abcA", "p3": own + "p3"}),
            ("uniprot: GN=, isoforms by GN= or their entry, a header of another kind kept",
             UNIPROT_FASTA, "uniprot", None,
             {"P51587": "BRCA2", "P51587-2": "BRCA2", "Q8N7X0": own + "Q8N7X0", "Q8N7X0-3": own + "Q8N7X0",
              "my_protein": own + "my_protein"}),
            ("ensembl: gene:ENSG with its version",
             ENSEMBL_FASTA, "ensembl", None,
             {"ENSP00000369497.3": "ENSG00000139618.19", "ENSP00000439902.1": "ENSG00000139618.19",
              "ENSP00000269305.4": "ENSG00000141510.19"}),
            ("none: one gene per protein",
             PROKARYOTE_FASTA, "none", None,
             {"NP_414542.1": own + "NP_414542.1", "NP_414543.1": own + "NP_414543.1"}),
        ]
        for name, fasta, kind, annotation, expected in cases:
            for compress in (False, True):
                with self.subTest(name, compress=compress):
                    table, _ = self.build(fasta, kind, annotation, compress)
                    self.assertEqual(table, expected)

    def test_counts(self):
        _, counts = self.build(NCBI_FASTA, "gff3", NCBI_GFF3)
        self.assertEqual((counts["proteins"], counts["genes"], counts["own_gene"], counts["unknown"]),
                         (3, 2, 0, 1))
        self.assertIn("XP_099999999.1", counts["unknown_sample"])
        text = geneinfo.summary("none", self.build(PROKARYOTE_FASTA, "none")[1])
        self.assertIn("one protein per gene", text)

    def test_gff3_parent_split_before_decoding(self):
        self.assertEqual(geneinfo.gff3_parents("ID=cds-1;Parent=rna-A%2CB,rna-C;Name=x"), ["rna-A,B", "rna-C"])
        self.assertEqual(geneinfo.gff3_parents("ID=gene-1;Name=x"), [])

    def test_kind_error(self):
        for kind, annotation, message in [("gff3", None, "needs an annotation file"), ("uniprot", None, None),
                                          ("ensembl", "x.gtf", None), ("header:", None, "needs the key"),
                                          ("header:GN=", None, None), ("prodigal", None, "unknown annotation kind")]:
            with self.subTest(kind):
                error = geneinfo.kind_error(kind, annotation)
                if message is None:
                    self.assertIsNone(error)
                else:
                    self.assertIn(message, error)

    def test_gene_named_like_a_protein_is_renamed(self):
        # orthograft would read the gene as a duplicate of the protein.
        table, counts = self.build(NCBI_FASTA, "table", "XP_018106233.1\tXP_018106233.1\n")
        self.assertEqual(table["XP_018106233.1"], "gene-XP_018106233.1")
        self.assertEqual(counts["renamed"], 1)

    def test_errors(self):
        cases = [
            ("annotation naming no protein of the proteome", NCBI_FASTA, "gff3", PRODIGAL_GFF,
             "no protein of the proteome is named in the annotation"),
            ("identifiers cut at | repeat", ">sp|P12345|ABC1_HUMAN\nMKV\n>sp|P67890|XYZ_HUMAN\nMKA\n", "none", None,
             "appears twice in the proteome (protsieve cuts identifiers at |"),
            ("header key found nowhere", NCBI_FASTA, "header:gene=", None, "no FASTA header holds gene="),
            ("header kind without key", NCBI_FASTA, "header:", None, "needs the key"),
            ("unknown kind", NCBI_FASTA, "genbank", "x", "unknown annotation kind"),
            ("kind needing a file without one", NCBI_FASTA, "gtf", None, "needs an annotation file"),
            ("no FASTA at all", "MKV\n", "none", None, "no FASTA header"),
            ("uniprot on headers that are not UniProt's", NCBI_FASTA, "uniprot", None,
             "no FASTA header is a UniProt header"),
            ("ensembl on headers without gene:", NCBI_FASTA, "ensembl", None, "no FASTA header holds gene:"),
        ]
        for name, fasta, kind, annotation, message in cases:
            with self.subTest(name):
                with self.assertRaises(geneinfo.GeneInfoError) as caught:
                    self.build(fasta, kind, annotation)
                self.assertIn(message, str(caught.exception))

    def test_command_writes_the_configured_columns(self):
        config = self.file("config.ini", "[data]\nI\tinfo/*.txt\n[fields]\nProtein stable ID\nGene stable ID\n"
                                         "[species]\nhuman\n")
        proteome = self.file("p.faa", NCBI_FASTA)
        annotation = self.file("a.gff3", NCBI_GFF3)
        out = os.path.join(self.tmp.name, "info", "frog.txt")
        with open(os.devnull, "w") as quiet:
            stderr, sys.stderr = sys.stderr, quiet
            try:
                code = geneinfo.main(["--proteome", proteome, "--kind", "gff3", "--annotation", annotation,
                                      "--config", config, "--out", out, "--gene-prefix", "xl:"])
            finally:
                sys.stderr = stderr
        self.assertEqual(code, 0)
        with open(out) as f:
            self.assertEqual(f.read(), "Protein stable ID\tGene stable ID\n"
                                       "XP_018106233.1\txl:gene-brca2.L\n"
                                       "XP_018106234.1\txl:gene-brca2.L\n"
                                       "NP_001081567.1\txl:gene-tp53.L\n")


if __name__ == "__main__":
    unittest.main()
