#!/usr/bin/env python3
"""Tests of genomes.py: python3 -m unittest discover -s examples/accuracy"""

import gzip
import os
import sys
import tempfile
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import genomes  # noqa: E402

# Two records; only the second is asked for. Its CDS: one with a
# translation over two lines and a protein_id, one /pseudo, two sharing a
# locus tag and without protein_id, one without translation, one whose
# first residue is not given ('-'), one with a stop codon inside.
GENBANK = """\
LOCUS       NC_000001               30 bp    DNA     circular BCT 01-JAN-2004
ACCESSION   NC_000001
FEATURES             Location/Qualifiers
     CDS             1..9
                     /locus_tag="OTHER1"
                     /translation="MKV"
ORIGIN
        1 atgaaagtt
//
LOCUS       NC_000002               90 bp    DNA     circular BCT 01-JAN-2004
ACCESSION   NC_000002
VERSION     NC_000002.1  GI:1
FEATURES             Location/Qualifiers
     source          1..90
                     /organism="Some bacterium"
     gene            1..30
                     /locus_tag="AB0001"
     CDS             join(1..12,
                     20..30)
                     /locus_tag="AB0001"
                     /note="a note over
                     two lines"
                     /protein_id="NP_000001.1"
                     /translation="MKLVAAGT
                     SSRW"
     CDS             31..40
                     /locus_tag="AB0002"
                     /pseudo
                     /translation="MPP"
     CDS             complement(41..50)
                     /locus_tag="AB0003"
                     /translation="MAA"
     CDS             complement(51..60)
                     /locus_tag="AB0003"
                     /translation="MCC"
     CDS             61..70
                     /locus_tag="AB0004"
     CDS             71..80
                     /locus_tag="AB0005"
                     /translation="-MKL"
     CDS             81..90
                     /locus_tag="AB0006"
                     /translation="MK*L"
ORIGIN
        1 atgaaagtt
//
"""

# chrA: gene G1 on + (ATG AAA TGG TAA = M K W stop), gene G2 on - in two
# exons, gene G3 with a stop codon inside, gene G4 one base short of a codon.
CHROMOSOME = "ATGAAATGGTAA" + "CC" + "TTAAC" + "GG" + "CCCAT" + "ATGTAAGGG" + "ATGAA"
GFF = """\
##gff-version 3
chrA\tSGD\tgene\t1\t12\t.\t+\t.\tID=G1;Name=G1;gene=ABC1
chrA\tSGD\tCDS\t1\t12\t.\t+\t0\tParent=G1;Name=G1;gene=ABC1
chrA\tSGD\tgene\t15\t26\t.\t-\t.\tID=G2;Name=G2
chrA\tSGD\tCDS\t22\t26\t.\t-\t0\tParent=G2;Name=G2
chrA\tSGD\tCDS\t15\t19\t.\t-\t2\tParent=G2;Name=G2
chrA\tSGD\tCDS\t27\t35\t.\t+\t0\tParent=G3;Name=G3
chrA\tSGD\tCDS\t36\t40\t.\t+\t0\tParent=G4;Name=G4
chrB\tSGD\tCDS\t1\t3\t.\t+\t0\tParent=G5;Name=G5
"""


class GenBank(unittest.TestCase):
    def test_cds_of_the_record_asked_for(self):
        proteins = genomes.genbank_cds(GENBANK.splitlines(True), "NC_000002")
        self.assertEqual(proteins, ([("NP_000001.1", "AB0001", "MKLVAAGTSSRW"), ("AB0003", "AB0003", "MAA"),
                                     ("AB0003_2", "AB0003", "MCC"), ("AB0005", "AB0005", "MKL")], 1))
        self.assertEqual(genomes.genbank_cds(GENBANK.splitlines(True), "NC_000001"),
                         ([("OTHER1", "OTHER1", "MKV")], 0))
        self.assertEqual(genomes.genbank_cds(GENBANK.splitlines(True), "NC_000009"), ([], 0))


class Gff3(unittest.TestCase):
    def test_translates_each_parent_and_leaves_out_broken_ones(self):
        proteins, left_out = genomes.gff3_proteins(GFF.splitlines(True), {"chrA": CHROMOSOME})
        # G2: exons 22..26 (CCCAT) and 15..19 (TTAAC) on -, joined and
        # reverse complemented: ATGGG + GTTAA = ATG GGG TTA A.. -> 10 bases,
        # not whole codons: left out too. G1 alone is sound.
        self.assertEqual(proteins, [("G1", "G1", "MKW")])
        self.assertEqual(left_out, 3)

    def test_minus_strand_exons_join_in_genome_order_before_reverse_complement(self):
        # + strand exons AT|G AAA and their mirror image on -: both M K.
        sequences = {"c": "ATGAAA" + "GGG" + "TTTCAT"}
        gff = ("c\tx\tCDS\t1\t2\t.\t+\t0\tParent=P;Name=P\n"
               "c\tx\tCDS\t3\t6\t.\t+\t1\tParent=P;Name=P\n"
               "c\tx\tCDS\t14\t15\t.\t-\t0\tParent=M;Name=M\n"
               "c\tx\tCDS\t10\t13\t.\t-\t1\tParent=M;Name=M\n")
        proteins, left_out = genomes.gff3_proteins(gff.splitlines(True), sequences)
        self.assertEqual(sorted(proteins), [("M", "M", "MK"), ("P", "P", "MK")])
        self.assertEqual(left_out, 0)


class Command(unittest.TestCase):
    def test_writes_the_proteome_and_the_gene_table(self):
        with tempfile.TemporaryDirectory() as d:
            gbk = os.path.join(d, "g.gbk.gz")
            with gzip.open(gbk, "wt") as f:
                f.write(GENBANK)
            faa, table = os.path.join(d, "p.faa"), os.path.join(d, "p.tsv")
            self.assertEqual(genomes.main(["genbank", gbk, "NC_000002", faa, table]), 0)
            with open(faa) as f:
                self.assertEqual(f.read(), ">NP_000001.1\nMKLVAAGTSSRW\n>AB0003\nMAA\n>AB0003_2\nMCC\n>AB0005\nMKL\n")
            with open(table) as f:
                self.assertEqual(f.read(), "NP_000001.1\tAB0001\nAB0003\tAB0003\nAB0003_2\tAB0003\nAB0005\tAB0005\n")
            self.assertEqual(genomes.main(["genbank", gbk, "NC_000009", faa, table]), 1)
            self.assertEqual(genomes.main(["genbank", gbk]), 2)


if __name__ == "__main__":
    unittest.main()
