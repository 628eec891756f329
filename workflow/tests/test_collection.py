"""Entering a species in the collection's lists, the paths of its files,
and the check for an ortholog block added before."""

import contextlib
import gzip
import json
import io
import os
import shutil
import tempfile
import unittest
import zlib
from contextlib import redirect_stdout, redirect_stderr

import collection

IDENTITY = {"proteome_records_sha256": "a", "annotation_sha256": None, "annotation_kind": "none", "gene_prefix": "",
            "settings": {"append": True}}

CONFIG = """; collection of two species
[data]
I\tinfo/*.txt\tgene info
O\torth/*.orth
P\tpara/*.para
A\tscores/*_*.tab

[fields]
protein_id
gene_id

[species]
human
  mouse\t; the second one
*rat
; zebrafish comes later

[add]
EVAL\t1e-10
"""

SPECIES = "species\tfasta\nhuman\thuman.faa.gz\nmouse\tmouse.faa"


class CollectionFixture(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.coll = os.path.join(self.tmp.name, "collection")
        os.makedirs(os.path.join(self.coll, "info"))
        self.write("config.ini", CONFIG)
        self.write("species.txt", SPECIES)
        self.write("info/human.txt", "protein_id\tgene_id\nENSP01\tENSG01\nENSP02\tENSG01\n")
        self.write("info/mouse.txt", "gene_id\tprotein_id\nENSMUSG01\tENSMUSP01\n")
        self.write("info/frog.txt", "protein_id\tgene_id\nXP_1.1\tgene-abc\n")
        self.proteome = os.path.join(self.tmp.name, "frog.faa.gz")
        with gzip.open(self.proteome, "wt") as f:
            f.write(">XP_1.1 abc\nMKV\n")

    def write(self, name, text):
        with open(os.path.join(self.coll, name), "w") as f:
            f.write(text)

    def read(self, name):
        with open(os.path.join(self.coll, name)) as f:
            return f.read()

    def read_bytes(self, name):
        with open(os.path.join(self.coll, name), "rb") as f:
            return f.read()

    def enter(self, name="frog", fasta="frog.faa.gz", identity=IDENTITY):
        path = os.path.join(self.tmp.name, "identity.json")
        with open(path, "w") as f:
            json.dump(identity, f)
        with redirect_stdout(io.StringIO()) as out:
            collection.enter(self.coll, "config.ini", "species.txt", "proteins", name, self.proteome, fasta, path)
        return out.getvalue()

class Collection(CollectionFixture):
    def test_enter_then_enter_again_changes_nothing(self):
        first = self.enter()
        self.assertIn("entered in species.txt; entered in [species]", first)
        config = self.read("config.ini")
        # After the last entry, before the comment that follows it.
        self.assertIn("*rat\nfrog\n; zebrafish comes later\n", config)
        self.assertEqual(self.read("species.txt"), SPECIES + "\nfrog\tfrog.faa.gz\n")
        with open(os.path.join(self.coll, "proteins", "frog.faa.gz"), "rb") as a, open(self.proteome, "rb") as b:
            self.assertEqual(a.read(), b.read())
        files = ["config.ini", "species.txt", "proteins/frog.faa.gz"]
        before = {name: (self.read_bytes(name), os.stat(os.path.join(self.coll, name)).st_mtime_ns)
                  for name in files}
        second = self.enter()
        self.assertIn("already in proteins/frog.faa.gz; already in species.txt; already in [species]", second)
        after = {name: (self.read_bytes(name), os.stat(os.path.join(self.coll, name)).st_mtime_ns)
                 for name in files}
        self.assertEqual(before, after)
        self.assertEqual(collection.Config(os.path.join(self.coll, "config.ini")).active_species(),
                         ["human", "mouse", "frog"])

    def test_config_without_final_line_feed(self):
        self.write("config.ini", "[data]\nI\tinfo/*.txt\n[fields]\nprotein_id\ngene_id\n[species]\nhuman\nmouse")
        self.enter()
        self.assertTrue(self.read("config.ini").endswith("[species]\nhuman\nmouse\nfrog\n"))

    def test_entered_where_orthograft_reads_it(self):
        # Only a section named exactly "species" holds species; entries are
        # cut as orthograft cuts them (empty fields passed over).
        self.write("config.ini", "[data]\nI\tinfo/*.txt\n[fields]\nprotein_id\ngene_id\n"
                                 "[species]\nhuman\n[Species]\nmouse\n[add]\nEVAL\t1e-10\n")
        self.write("species.txt", "species\tfasta\nhuman\t\thuman.faa.gz\n")
        self.write("info/human.txt", "protein_id\tgene_id\nENSP01\tENSG01\n")
        out = self.enter()
        self.assertIn("entered in species.txt; entered in [species]", out)
        self.assertEqual(self.read("config.ini"),
                         "[data]\nI\tinfo/*.txt\n[fields]\nprotein_id\ngene_id\n"
                         "[species]\nhuman\nfrog\n[Species]\nmouse\n[add]\nEVAL\t1e-10\n")
        self.assertEqual(collection.Config(os.path.join(self.coll, "config.ini")).active_species(),
                         ["human", "frog"])
        # The same addition again finds frog however its entry is written.
        self.write("config.ini", "[species]\n\t\tfrog\t; already there\n[fields]\nprotein_id\ngene_id\n"
                                 "[data]\nI\tinfo/*.txt\n")
        self.assertIn("already in [species]", self.enter())

    def test_refusals(self):
        cases = [
            ("switched off in [species]", lambda: self.write("config.ini", CONFIG.replace("*rat", "*frog")),
             "frog is already in the collection; to replace it, run the workflow with --replace frog"),
            ("listed with another file", lambda: self.write("species.txt", SPECIES + "\nfrog\tfrog.fa\n"),
             "frog is already in the collection"),
            ("added before from other inputs", lambda: self.enter(identity={**IDENTITY, "proteome_records_sha256": "b"}),
             "frog was added from another proteome"),
            ("identifier of another species", lambda: self.write("info/frog.txt", "protein_id\tgene_id\nXP_1\tENSG01\n"),
             "1 identifiers of frog are already used by human (ENSG01)"),
            ("no [species] section", lambda: self.write("config.ini", "[data]\nI\tinfo/*.txt\n[fields]\nprotein_id\ngene_id\n"),
             "no [species] section"),
        ]
        for name, change, message in cases:
            with self.subTest(name):
                self.setUp()
                with contextlib.suppress(collection.CollectionError):
                    change()
                if name == "added before from other inputs":
                    # What the first addition entered stays as it is.
                    self.enter(identity={**IDENTITY, "proteome_records_sha256": "b"})
                config, species = self.read("config.ini"), self.read("species.txt")
                with self.assertRaises(collection.CollectionError) as caught:
                    self.enter()
                self.assertIn(message, str(caught.exception))
                self.assertEqual((self.read("config.ini"), self.read("species.txt")), (config, species))

    def test_paths_as_orthograft_composes_them(self):
        config = collection.Config(os.path.join(self.coll, "config.ini"))
        self.assertEqual(config.path("I", "frog"), "info/frog.txt")
        self.assertEqual(config.path("A", "frog", "human"), "scores/frog_human.tab")
        self.assertEqual(config.path("M", "frog", "human"), "froghuman")  # no M entry: bare names
        self.assertEqual(config.ortholog_folder(), "orth/")
        self.assertEqual((config.protein_column, config.gene_column), ("protein_id", "gene_id"))
        self.write("config.ini", "[data]\nh\tdata/orth_*.txt\n[fields]\nP id\nG id\n[species]\nx\n")
        other = collection.Config(os.path.join(self.coll, "config.ini"))
        # orthograft puts the text before the * in front of a -W name, whole.
        self.assertEqual((other.path("O", "x"), other.ortholog_folder()), ("data/orth_x.txt", "data/orth_"))
        self.assertEqual(other.gene_column, "G id")

    def test_species_list(self):
        self.write("species.txt", "species\tfasta\n# a comment\n;another\n\nfrog\tfrog.fa\textra\n")
        self.assertEqual(collection.read_species_list(os.path.join(self.coll, "species.txt")),
                         [("frog", "frog.fa")])
        self.write("species.txt", "species\tfasta\nfrog\n")
        with self.assertRaises(collection.CollectionError):
            collection.read_species_list(os.path.join(self.coll, "species.txt"))


def snapshot(folder):
    """Every file below folder but the collection's lock, with its bytes."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if name != collection.LOCK_NAME:
                with open(path, "rb") as f:
                    files[os.path.relpath(path, folder)] = f.read()
    return files


class AddAndRemove(CollectionFixture):
    """The record of an addition decides about its blocks; remove takes a
    species out again."""

    def setUp(self):
        super().setUp()
        os.makedirs(os.path.join(self.coll, "orth"))
        os.makedirs(os.path.join(self.coll, "para"))
        self.write("orth/human.orth", "ENSG01\tENSMUSG01\n")
        self.write("orth/mouse.orth", "")
        self.write("para/human.para", "")
        self.write("species.txt", SPECIES + "\n")
        self.frog_info = self.read("info/frog.txt")
        os.unlink(os.path.join(self.coll, "info/frog.txt"))  # the gene info step makes it
        self.before = snapshot(self.coll)

    def add_frog(self):
        """What a finished addition of frog against human leaves."""
        self.write("info/frog.txt", self.frog_info)
        self.enter()
        os.makedirs(os.path.join(self.coll, "scores"), exist_ok=True)
        for name in ("frog_human", "human_frog", "frog_frog"):
            self.write(f"scores/{name}.tab", "XP_1.1\tENSP01\t50\t1e-20\n")
        self.assertEqual(collection.begin_target(self.coll, "frog", "human", "orth/human.orth", "gene_id"), "append")
        with open(os.path.join(self.coll, "orth/human.orth"), "a") as f:
            f.write("human gene_id\tfrog gene_id\nENSG01\tgene-abc\n")
        self.write("para/frog.para", "")
        self.write("orth/mouse.orth", "mouse gene_id\tfrog gene_id\n")  # no orthologs at all: a bare header
        collection.end_target(self.coll, "frog", "human", "orth/human.orth")

    def remove(self, name):
        return collection.remove(self.coll, "config.ini", "species.txt", "proteins",
                                 os.path.join(self.coll, "reports"), name)

    def test_block_appended_before_a_stop_is_not_appended_again(self):
        self.add_frog()
        record = collection.read_record(self.coll, "frog")
        self.assertEqual(record["targets"], {"human": {"state": "done", "written_to": "orth/human.orth"}})
        # The job run again (its counts lost): the record accounts for the block.
        self.assertEqual(collection.begin_target(self.coll, "frog", "human", "orth/human.orth", "gene_id"), "appended")
        # A block no record accounts for stops the job.
        os.unlink(collection.record_path(self.coll, "frog"))
        with self.assertRaises(collection.CollectionError) as caught:
            collection.begin_target(self.coll, "frog", "human", "orth/human.orth", "gene_id")
        self.assertIn("no record of the addition of frog", str(caught.exception))

    def test_remove_gives_back_the_collection_as_it_was(self):
        self.add_frog()
        with open(os.path.join(self.coll, "orth/human.orth"), "a") as f:
            f.write("human gene_id\ttoad gene_id\nENSG01\ttoad-1\n")  # added since: stays
        lines = self.remove("frog")
        self.assertIn(f"removed the block of frog from {self.coll}/orth/human.orth (1 rows)", lines)
        self.assertIn(f"removed the block of frog from {self.coll}/orth/mouse.orth (0 rows)", lines)
        after = snapshot(self.coll)
        self.assertEqual(after.pop("orth/human.orth"),
                         b"ENSG01\tENSMUSG01\nhuman gene_id\ttoad gene_id\nENSG01\ttoad-1\n")
        expected = dict(self.before)
        expected.pop("orth/human.orth")
        self.assertEqual(after, expected)

    def test_remove_rolls_back_an_interrupted_append_first(self):
        self.add_frog()
        whole = self.read_bytes("orth/human.orth")
        with open(os.path.join(self.coll, "orth/human.orth"), "ab") as f:
            f.write(b"human gene_id\ttoad gene_id\nENSG0")  # a run killed while appending
        with open(os.path.join(self.coll, "orth/human.orth.journal"), "w") as f:
            f.write(f"orthograft append journal 1\nlength {len(whole)}\ntail-crc32 {zlib.crc32(whole)}\nend\n")
        with redirect_stderr(io.StringIO()) as err:
            self.remove("frog")
        self.assertIn("rolled back an incomplete append", err.getvalue())
        self.assertEqual(snapshot(self.coll), self.before)

    def test_remove_a_species_of_the_original_collection(self):
        # No record: every row that pairs one of its genes goes.
        self.write("orth/human.orth", "ENSG01\tENSMUSG01\nENSG01\tENSMUSP01\nENSG02\tother\n")
        lines = self.remove("mouse")
        self.assertIn(f"removed 2 rows pairing genes of mouse from {self.coll}/orth/human.orth", lines)
        self.assertIn(f"removed {self.coll}/info/mouse.txt", lines)
        self.assertIn(f"removed mouse from [species] of {self.coll}/config.ini", lines)
        self.assertIn(f"removed mouse from {self.coll}/species.txt", lines)
        self.assertEqual(self.read("orth/human.orth"), "ENSG02\tother\n")
        self.assertNotIn("mouse", collection.Config(os.path.join(self.coll, "config.ini")).species)
        self.assertNotIn("mouse", self.read("species.txt"))
        with self.assertRaises(collection.CollectionError):
            self.remove("mouse")


class ProteomeIdentity(unittest.TestCase):
    """A proteome is known by its records, whatever its encoding; a record
    written when proteomes were known by their bytes is still recognised."""

    FASTA = ">XP_1.1 kinase [Frog]\nMKVLAAGIVG\nLLAWQ\n>XP_2.1 gene=abc\nMSTNP\n"

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.original = self.write("original.faa", self.FASTA.encode())

    def write(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_same_records_whatever_the_encoding(self):
        text = self.FASTA
        cases = [
            ("CRLF line ends", text.replace("\n", "\r\n").encode(), True, True),
            ("gzip-compressed", gzip.compress(text.encode(), mtime=7), True, True),
            ("recompressed at another level", gzip.compress(text.encode(), compresslevel=1, mtime=0), True, True),
            ("rewrapped, without the last line feed",
             b">XP_1.1 kinase [Frog]\nMKV\nLAAGIVGLLAWQ\n>XP_2.1 gene=abc\nMS\nTNP", True, True),
            ("another description", text.replace("kinase [Frog]", "protein kinase").encode(), True, False),
            ("a changed residue", text.replace("MSTNP", "MSTNA").encode(), False, False),
            ("a changed identifier", text.replace("XP_2.1", "XP_2.2").encode(), False, False),
            ("a protein fewer", text.split(">XP_2.1")[0].encode(), False, False),
            ("residues moved to the other protein",
             b">XP_1.1 kinase [Frog]\nMKVLAAGIVGLLAW\n>XP_2.1 gene=abc\nQMSTNP\n", False, False),
        ]
        for name, data, same, same_with_headers in cases:
            with self.subTest(name):
                path = self.write("copy.faa", data)
                for headers, expected in ((False, same), (True, same_with_headers)):
                    self.assertEqual(collection.proteome_digest(path, headers=headers) ==
                                     collection.proteome_digest(self.original, headers=headers), expected,
                                     f"headers={headers}")

    def test_a_record_of_the_file_bytes_is_recognised(self):
        today = {"proteome_records_sha256": collection.proteome_digest(self.original), "annotation_kind": "none"}
        old = {"proteome_sha256": collection.file_sha256(self.original), "annotation_kind": "none"}
        self.assertEqual(collection.current_identity(old, today, self.original), today)
        self.assertEqual(collection.current_identity(today, today, self.original), today)
        # Another file, even of the same records, is not the file recorded:
        # the old record stays as it is, and differs in its proteome.
        crlf = self.write("crlf.faa", self.FASTA.replace("\n", "\r\n").encode())
        self.assertEqual(collection.current_identity(old, today, crlf), old)
        self.assertEqual(collection.identity_differences(old, today), ["proteome"])
        # The setting that changed is still named.
        self.assertEqual(collection.identity_differences(collection.current_identity(
            {**old, "annotation_kind": "gff3"}, today, self.original), today), ["annotation kind"])

    def test_upgrade_writes_today_s_identity_of_the_same_record_only(self):
        coll = os.path.join(self.tmp.name, "collection")
        os.makedirs(coll)
        old = {"proteome_sha256": "bytes", "annotation_kind": "none"}
        new = {"proteome_records_sha256": "records", "annotation_kind": "none"}
        collection.write_record(coll, {"species": "frog", "identity": old, "targets": {"human": {"state": "done"}}})
        collection.upgrade_identity(coll, "frog", {**old, "annotation_kind": "gff3"}, new)
        self.assertEqual(collection.read_record(coll, "frog")["identity"], old)
        collection.upgrade_identity(coll, "frog", old, new)
        self.assertEqual(collection.read_record(coll, "frog"),
                         {"species": "frog", "identity": new, "targets": {"human": {"state": "done"}}})


class CheckBlock(unittest.TestCase):
    def test_block_of_the_source_is_found(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        table = os.path.join(tmp, "human.orth")
        with open(table, "w") as f:
            f.write("ENSG01\tENSMUSG01\nhuman gene_id\tfrog gene_id\nENSG01\tgene-abc\n")
        self.assertEqual(collection.find_block(table, "human", "frog", "gene_id"), 2)
        self.assertEqual(collection.find_block(table, "human", "toad", "gene_id"), 0)
        self.assertEqual(collection.find_block(table, "human", "frog", "Gene stable ID"), 0)

    def test_interrupted_append_does_not_count(self):
        # What a run killed while appending leaves: the journal orthograft
        # wrote before the first byte (title, old length, CRC-32 of the
        # bytes before it), and part of the block.
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        old = b"ENSG01\tENSMUSG01\nhuman gene_id\ttoad gene_id\nENSG01\tt1\n"
        partial = b"human gene_id\tfrog gene_id\nENSG01\tgene-a"
        cases = [
            # name, compressed, journal complete, table edited since, line of frog's block
            ("complete journal: the block will be rolled back", False, True, False, 0),
            ("the same with a gzip table, the block a new member", True, True, False, 0),
            ("journal cut short: nothing will be rolled back", False, False, False, 4),
            ("table edited after the journal was written", False, True, True, 4),
        ]
        for name, compress, complete, edited, expected in cases:
            with self.subTest(name):
                before = gzip.compress(old) if compress else old
                table = os.path.join(tmp, "human.orth")
                with open(table, "wb") as f:
                    f.write(before)
                crc = zlib.crc32(before[-4096:])
                with open(table + ".journal", "w") as f:
                    f.write(f"orthograft append journal 1\nlength {len(before)}\ntail-crc32 {crc}\n"
                            + ("end\n" if complete else ""))
                with open(table, "r+b") as f:
                    if edited:
                        f.write(b"X")
                    f.seek(0, os.SEEK_END)
                    f.write(gzip.compress(partial) if compress else partial)
                self.assertEqual(collection.find_block(table, "human", "frog", "gene_id"), expected)
                self.assertEqual(collection.find_block(table, "human", "toad", "gene_id"), 2)

if __name__ == "__main__":
    unittest.main()
