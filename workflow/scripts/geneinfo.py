#!/usr/bin/env python3
"""Writes the gene info file of a species from its proteome and annotation.

  geneinfo.py --proteome FASTA --kind KIND [--annotation FILE]
              --config CONFIG_INI --out INFO [--gene-prefix TEXT]
              [--proteome-out FASTA]

KIND is one of
  gff3        a GFF3 file (RefSeq, Ensembl, prodigal, gene predictors)
  gtf         a GTF file (RefSeq, Ensembl, Augustus)
  table       lines "protein TAB gene"
  uniprot     UniProt FASTA headers (>sp|P51587|... GN=BRCA2); the headers
              are rewritten to >P51587 sp|P51587|..., so --proteome-out is
              needed whenever a header starts with sp| or tr|
  ensembl     Ensembl pep FASTA headers (gene:ENSG00000139618.17)
  header:KEY  the gene is the value of KEY in each FASTA header, e.g.
              header:gene= or header:gene:
  none        every protein is a gene of its own.

Every protein of the proteome gets exactly one line, named by the
identifier protsieve and the similarity searches will use (formats.protein_id:
the header's text up to the first blank, tab, |, LF or CR). The annotation's own
protein names are matched to it directly, or through the header's ID=
attribute (as prodigal writes it) or without a version suffix (.1, .2, ...).
All proteins of one gene (isoforms) get that gene. A protein the annotation
gives no gene gets the gene "gene-" + its identifier, as does every protein
with KIND none. The column names are the configuration's [fields].

--proteome-out writes the proteome as the collection is to receive it (with
the headers rewritten for KIND uniprot, unchanged otherwise), gzip-compressed
when its name ends in .gz. A summary goes to standard error.
"""

import argparse
import gzip
import os
import re
import sys
import urllib.parse

from collection import _make_anew, _replace
from formats import UNIPROT_HEADER, Config, FormatError, open_text, protein_id, read_lines, uniprot_header

FILE_KINDS = ("gff3", "gtf", "table")       # need --annotation
HEADER_KINDS = ("uniprot", "ensembl")       # the gene is in the FASTA headers
REWRITING_KINDS = ("uniprot",)              # need --proteome-out (headers rewritten)
KINDS = FILE_KINDS + HEADER_KINDS + ("none",)
OWN_GENE_PREFIX = "gene-"


class GeneInfoError(Exception):
    pass


def kind_error(kind, annotation=None):
    """Why kind (with or without an annotation file) cannot be used, or None."""
    if kind.startswith("header:"):
        return None if len(kind) > len("header:") else \
            "header: needs the key, e.g. header:gene= or header:gene:"
    if kind not in KINDS:
        return f"unknown annotation kind {kind!r} ({', '.join(KINDS[:-1])}, header:KEY, none)"
    if kind in FILE_KINDS and not annotation:
        return f"annotation kind {kind} needs an annotation file"
    return None


_UNIPROT_GENE = re.compile(r"(?:^|\s)GN=(\S+)")
_ISOFORM = re.compile(r"^(.+)-\d+$")


def header_rewriter(kind):
    """The function rewriting each header for kind, or None when headers stay."""
    return uniprot_header if kind in REWRITING_KINDS else None


def read_headers(path):
    """The proteome's headers (without >) in file order."""
    # Lines end at line feeds only, and one carriage return before it is
    # dropped, as protsieve reads them.
    headers = [line[1:-1] if line.endswith("\r") else line[1:] for line in read_lines(path) if line.startswith(">")]
    if not headers:
        raise GeneInfoError(f"{path}: no FASTA header")
    return headers


def write_proteome(source, path, rewrite=None):
    """Copies the proteome to path, each header passed through rewrite (line
    ends kept), gzip-compressed (reproducibly: no name, no time) when path
    ends in .gz; through a temporary file renamed over path."""
    def fill(tmp):
        with open_text(source) as f, open(tmp, "wb") as raw:
            out = gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) if path.endswith(".gz") else raw
            try:
                for line in f:
                    if rewrite and line.startswith(">"):
                        body = line[1:].rstrip("\r\n")
                        line = ">" + rewrite(body) + line[1 + len(body):]
                    out.write(line.encode("utf-8", "surrogateescape"))
            finally:
                if out is not raw:
                    out.close()
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    _make_anew(path, fill, keep_mode=False)


_VERSION = re.compile(r"^(.+)\.\d+$")
_ID_ATTRIBUTE = re.compile(r"(?:^|[\s;])ID=([^;\s]+)")


class Proteome:
    """The proteome's identifiers and the other names they can be known by."""

    def __init__(self, headers):
        self.ids = []
        seen = set()
        alias_count = {}
        aliases = []
        for header in headers:
            pid = protein_id(header)
            if not pid:
                raise GeneInfoError(f"header >{header} gives an empty protein identifier")
            if pid in seen:
                hint = (" (protsieve cuts identifiers at |: use the kind uniprot for UniProt headers, "
                        "or rewrite such headers first)") if "|" in header else ""
                raise GeneInfoError(f"protein identifier {pid} appears twice in the proteome{hint}")
            seen.add(pid)
            self.ids.append(pid)
            names = set()
            m = _ID_ATTRIBUTE.search(header[len(pid):])
            if m:
                names.add(m.group(1))
            m = _VERSION.match(pid)
            if m:
                names.add(m.group(1))
            names.discard(pid)
            for name in names:
                alias_count[name] = alias_count.get(name, 0) + 1
                aliases.append((name, pid))
        self.known = seen
        # An alias shared by two proteins, or equal to another protein's own
        # identifier, would be a guess: leave it out.
        self.alias = {name: pid for name, pid in aliases
                      if alias_count[name] == 1 and name not in seen}

    def find(self, names):
        """The proteome identifier matching the first name that matches, or None."""
        for name in names:
            if name in self.known:
                return name
        for name in names:
            if name in self.alias:
                return self.alias[name]
        return None


def _with_plain(names):
    # Annotation files often prefix feature IDs with their kind
    # (cds-NP_414542.1, CDS:ENSP..., rna-XM_..., transcript:ENST...).
    out = []
    for name in names:
        if not name:
            continue
        out.append(name)
        m = re.match(r"^(?:cds|rna|CDS|transcript|mRNA)[-:](.+)$", name)
        if m:
            out.append(m.group(1))
    return out


def gff3_attributes(text):
    """The attributes of a GFF3 line, %-escapes decoded (first of a repeated key)."""
    attrs = {}
    for part in text.strip().split(";"):
        if "=" in part:
            key, value = part.split("=", 1)
            attrs.setdefault(key.strip(), urllib.parse.unquote(value.strip()))
    return attrs


def gff3_parents(text):
    """The Parent values of a GFF3 line: split at commas before %-decoding, so
    that an escaped comma (%2C) stays inside its identifier."""
    for part in text.strip().split(";"):
        key, _, value = part.partition("=")
        if key.strip() == "Parent":
            return [urllib.parse.unquote(v.strip()) for v in value.split(",") if v.strip()]
    return []


def _is_gene_type(kind):
    return kind.lower().endswith("gene")


def genes_from_gff3(lines, proteome):
    """Protein -> gene from CDS features, their Parent chains and gene features.

    One reader for every flavour: RefSeq (cds-XP_... -> rna-XM_... ->
    gene-NAME), Ensembl (CDS:ENSP... -> transcript:ENST... -> gene:ENSG...
    with gene_id=ENSG...), prodigal (CDS without parent, named
    by the header's ID=), gene predictors (proteins named after their mRNA).
    Comment and pragma lines (#, ##, #!) are skipped, features other than
    CDS (region, exon, five_prime_UTR, ...) serve only as parents, and
    nothing after ##FASTA is read."""
    features = {}
    cds = []
    for line in lines:
        if line.startswith("##FASTA"):
            break
        if line.startswith("#") or not line.strip():
            continue
        cols = line.rstrip("\r\n").split("\t")
        if len(cols) < 9:
            continue
        attrs = gff3_attributes(cols[8])
        parents = gff3_parents(cols[8])
        if "ID" in attrs and attrs["ID"] not in features:
            features[attrs["ID"]] = (cols[2], attrs, parents)
        # RefSeq writes CDS features of pseudogenes (pseudo=true): no protein.
        if cols[2] == "CDS" and attrs.get("pseudo") != "true":
            cds.append((attrs, parents))

    def gene_of(parents):
        seen = set()
        current = parents[0]
        while True:
            if current in seen or current not in features:
                return current
            seen.add(current)
            kind, _, up = features[current]
            if _is_gene_type(kind) or not up:
                return current
            current = up[0]

    pairs = []
    for attrs, parents in cds:
        names = [attrs.get("protein_id"), attrs.get("ID"), attrs.get("Name")]
        for parent in parents[:1]:
            if parent in features and not _is_gene_type(features[parent][0]):
                p_attrs = features[parent][1]
                names += [p_attrs.get("protein_id"), parent, p_attrs.get("Name")]
        names = _with_plain(names)
        pid = proteome.find(names)
        gene = gene_of(parents) if parents else None
        if gene in features:
            # Ensembl's gene features carry the bare identifier as gene_id
            # beside ID=gene:ENSG...
            gene = features[gene][1].get("gene_id") or gene
        pairs.append((pid, gene, names[0] if names else ""))
    return pairs


_GTF_ATTRIBUTE = re.compile(r'\s*([^\s"]+)\s+(?:"([^"]*)"|([^;\s]+))\s*;?')


def gtf_attributes(text):
    attrs = {}
    for m in _GTF_ATTRIBUTE.finditer(text):
        attrs.setdefault(m.group(1), m.group(2) if m.group(2) is not None else m.group(3))
    return attrs


def genes_from_gtf(lines, proteome):
    """Protein -> gene from CDS lines (protein_id or transcript_id, gene_id)."""
    pairs = []
    for line in lines:
        if line.startswith("#"):
            continue
        cols = line.rstrip("\r\n").split("\t")
        if len(cols) < 9 or cols[2] != "CDS":
            continue
        attrs = gtf_attributes(cols[8])
        names = []
        for key in ("protein_id", "transcript_id"):
            value = attrs.get(key)
            if value:
                version = attrs.get(key.replace("_id", "_version"))
                if version:
                    names.append(f"{value}.{version}")
                names.append(value)
        pid = proteome.find(names)
        pairs.append((pid, attrs.get("gene_id") or None, names[0] if names else ""))
    return pairs


def genes_from_table(lines, proteome):
    """Protein -> gene from lines "protein TAB gene"; # lines are comments."""
    pairs = []
    for line in lines:
        line = line.rstrip("\r\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        name = fields[0].strip()
        gene = fields[1].strip() if len(fields) > 1 else ""
        pairs.append((proteome.find([name]), gene or None, name))
    return pairs


def genes_from_headers(headers, key):
    """Protein -> gene from the value of key in each header (key=value, key:value)."""
    if not key:
        raise GeneInfoError("header: needs the key, e.g. header:gene= or header:gene:")
    pattern = re.compile(r"(?:^|[\s;\[|,])" + re.escape(key) + r"([^\s;\]|,]+)")
    pairs = []
    for header in headers:
        pid = protein_id(header)
        m = pattern.search(header[len(pid):])
        pairs.append((pid, m.group(1) if m else None, pid))
    if not any(gene for _, gene, _ in pairs):
        raise GeneInfoError(f"no FASTA header holds {key}VALUE (e.g. >{headers[0]})")
    return pairs


def genes_from_ensembl(headers):
    """Protein -> gene from Ensembl pep headers: the gene:ENSG... field, its
    version as the header gives it."""
    return genes_from_headers(headers, "gene:")


def genes_from_uniprot(headers):
    """Protein -> gene from UniProt headers already rewritten by uniprot_header
    (P51587 sp|P51587|BRCA2_HUMAN ... GN=BRCA2 ...): the gene is the GN= value
    (the same for an entry's isoforms, P51587-2, ...). Also returns, for the
    proteins of an entry without GN=, the entry's accession: such an entry is
    a gene of its own, gene-ACCESSION, shared by its isoforms."""
    entries = []
    entry_gene = {}
    uniprot = 0
    for header in headers:
        pid = protein_id(header)
        rest = header[len(pid):].lstrip(" \t")
        m = UNIPROT_HEADER.match(rest)
        entry = None
        if m and m.group(1) == pid:
            uniprot += 1
            iso = _ISOFORM.match(pid)
            entry = iso.group(1) if iso else pid
        g = _UNIPROT_GENE.search(rest)
        gene = g.group(1) if g else None
        if entry is not None and gene is not None:
            entry_gene.setdefault(entry, gene)
        entries.append((pid, entry, gene))
    if not uniprot:
        raise GeneInfoError(f"no FASTA header is a UniProt header (>sp|ACCESSION|... or "
                            f">tr|ACCESSION|...), e.g. >{headers[0]}")
    pairs = []
    own_name = {}
    for pid, entry, gene in entries:
        if gene is None and entry is not None:
            gene = entry_gene.get(entry)
            if gene is None:
                own_name[pid] = entry
        pairs.append((pid, gene, pid))
    return pairs, own_name


def gene_table(proteome, pairs, kind, own_name=None):
    """One (protein, gene) per proteome protein, in proteome order, and counts.
    A protein without gene gets gene- + own_name[protein], else gene- + itself."""
    own_name = own_name or {}
    gene_of = {}
    matched = set()
    conflicts = 0
    unknown = []
    for pid, gene, name in pairs:
        if pid is None:
            if name:
                unknown.append(name)
            continue
        matched.add(pid)
        if gene is None:
            continue
        if gene_of.setdefault(pid, gene) != gene:
            conflicts += 1
    if kind != "none" and not matched:
        sample_fasta = ", ".join(proteome.ids[:3])
        sample_annotation = ", ".join(sorted(set(unknown))[:3]) or "none found"
        raise GeneInfoError(
            f"no protein of the proteome is named in the annotation ({kind}): "
            f"proteome identifiers look like {sample_fasta}; annotation names like {sample_annotation}")
    table = []
    own = 0
    renamed = 0
    for pid in proteome.ids:
        gene = gene_of.get(pid)
        if gene is None:
            gene = OWN_GENE_PREFIX + own_name.get(pid, pid)
            own += 1
        elif gene in proteome.known:
            # orthograft keeps one meaning per identifier: a gene named like
            # a protein would be read as a duplicate.
            gene = OWN_GENE_PREFIX + gene
            renamed += 1
        table.append((pid, gene))
    size = {}
    for _, gene in table:
        size[gene] = size.get(gene, 0) + 1
    counts = {
        "proteins": len(proteome.ids),
        "genes": len(size),
        "several": sum(1 for n in size.values() if n > 1),
        "largest": max(size.values()),
        "from_annotation": len(proteome.ids) - own,
        "matched": len(matched),
        "own_gene": own,
        "renamed": renamed,
        "conflicts": conflicts,
        "unknown": len(set(unknown)),
        "unknown_sample": sorted(set(unknown))[:5],
        "rewritten": 0,
    }
    return table, counts


def build(proteome_path, kind, annotation_path=None):
    """Returns the (protein, gene) table and its counts; counts["rewritten"]
    says how many headers the kind rewrites (see write_proteome)."""
    error = kind_error(kind, annotation_path)
    if error:
        raise GeneInfoError(error)
    headers = read_headers(proteome_path)
    rewrite = header_rewriter(kind)
    rewritten = 0
    if rewrite:
        new = [rewrite(h) for h in headers]
        rewritten = sum(1 for a, b in zip(headers, new) if a != b)
        headers = new
    proteome = Proteome(headers)
    own_name = None
    if kind == "none":
        pairs = []
    elif kind.startswith("header:"):
        pairs = genes_from_headers(headers, kind[len("header:"):])
    elif kind == "ensembl":
        pairs = genes_from_ensembl(headers)
    elif kind == "uniprot":
        pairs, own_name = genes_from_uniprot(headers)
    else:
        reader = {"gff3": genes_from_gff3, "gtf": genes_from_gtf, "table": genes_from_table}[kind]
        with open_text(annotation_path) as f:
            pairs = reader(f, proteome)
    table, counts = gene_table(proteome, pairs, kind, own_name)
    counts["rewritten"] = rewritten
    return table, counts


def summary(kind, counts):
    lines = [f"gene info from {kind}: {counts['proteins']} proteins, {counts['genes']} genes"]
    if kind == "none":
        lines.append("no annotation: one protein per gene (gene = gene-PROTEIN)")
    else:
        if counts["rewritten"]:
            lines.append(f"headers rewritten to start with their UniProt accession: {counts['rewritten']}")
        if kind in FILE_KINDS:
            lines.append(f"proteins named in the annotation: {counts['matched']}; "
                         f"with a gene from it: {counts['from_annotation']}")
        else:
            lines.append(f"proteins whose header names their gene: {counts['from_annotation']}")
        if counts["several"]:
            lines.append(f"genes with several proteins: {counts['several']} "
                         f"(at most {counts['largest']} proteins in one gene)")
        if counts["own_gene"]:
            if kind == "uniprot":
                lines.append(f"proteins whose header names no gene (no GN=), each UniProt entry with its "
                             f"isoforms made a gene of its own (gene-ACCESSION): {counts['own_gene']}")
            else:
                what = "the annotation gives no gene" if kind in FILE_KINDS else "whose header names no gene"
                lines.append(f"proteins {what}, each made a gene of its own (gene-PROTEIN): {counts['own_gene']}")
        if counts["unknown"]:
            lines.append(f"protein names of the annotation not in the proteome: {counts['unknown']} "
                         f"(e.g. {', '.join(counts['unknown_sample'])})")
        if counts["conflicts"]:
            lines.append(f"proteins given more than one gene (the first one kept): {counts['conflicts']}")
    if counts["renamed"]:
        lines.append(f"genes named like a protein, written as gene-NAME: {counts['renamed']}")
    return "\n".join(lines)


def write(path, table, protein_column, gene_column, gene_prefix=""):
    text = [f"{protein_column}\t{gene_column}\n"]
    text += [f"{pid}\t{gene_prefix}{gene}\n" for pid, gene in table]
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    _replace(path, "".join(text))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--proteome", required=True)
    parser.add_argument("--kind", required=True)
    parser.add_argument("--annotation")
    parser.add_argument("--config", required=True, help="the collection's config.ini ([fields])")
    parser.add_argument("--out", required=True)
    parser.add_argument("--gene-prefix", default="")
    parser.add_argument("--proteome-out", help="the proteome as the collection receives it "
                                               "(headers rewritten for kind uniprot); .gz: gzip")
    args = parser.parse_args(argv)
    try:
        config = Config(args.config)
        table, counts = build(args.proteome, args.kind, args.annotation)
        if counts["rewritten"] and not args.proteome_out:
            raise GeneInfoError(
                f"kind {args.kind} rewrites {counts['rewritten']} headers (>sp|P51587|... becomes "
                f">P51587 sp|P51587|...): give --proteome-out, the proteome the collection is to receive")
        if args.proteome_out:
            write_proteome(args.proteome, args.proteome_out, header_rewriter(args.kind))
        write(args.out, table, config.protein_column, config.gene_column, args.gene_prefix)
    except (GeneInfoError, FormatError, OSError, UnicodeDecodeError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    if args.annotation and args.kind not in FILE_KINDS:
        print(f"note: kind {args.kind} reads no annotation file; {args.annotation} was not read",
              file=sys.stderr)
    print(summary(args.kind, counts), file=sys.stderr)
    if args.proteome_out:
        print(f"written: {args.proteome_out}", file=sys.stderr)
    print(f"written: {args.out}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
