#include "readers.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "collection.h"
#include "console.h"
#include "files.h"
#include "numbers.h"
#include "options.h"
#include "paths.h"
#include "read_ahead.h"
#include "read_pipeline.h"
#include "target_table.h"
#include "tokens.h"

namespace orthograft {

namespace {

// Score of a pair taken from an ortholog or paralog table: 2^27 - 1, so that a
// similarity score can still exceed it.
constexpr int32_t kTableScore = 134217727;

bool OpenInput(LineReader& reader, const std::string& path) {
  if (OpenReader(reader, path)) return true;
  PutLine(stdout, "Can't open " + path);
  return false;
}

void ShowCount(long long count) {
  ShowProgress(count);
  std::fflush(stdout);
}

Gene* FindIdentifier(std::string_view id) { return FindIdentifier(collection.proteins, id); }

// --- gene info ---------------------------------------------------------------

void ReadHeader(Species& species, std::string_view header) {
  size_t pos = 0;
  for (int32_t column = 0;; ++column) {
    std::string_view name = GetTokenView(header, pos, true);
    if (name.empty()) break;
    int32_t field = -1;
    for (size_t i = 0; i < options.fields.size() && i < 2; ++i) {
      if (name == options.fields[i]) {
        field = static_cast<int32_t>(i);
        break;
      }
    }
    if (field >= 0) species.field_column[field] = column;
    species.column_field.push_back(field);
    species.columns.emplace_back(name);
  }
}

// True when both required columns are in the header; otherwise prints which
// one is missing.
bool HasRequiredColumns(const Species& species, const std::string& path) {
  for (size_t i = 0; i < 2; ++i) {
    if (species.field_column[i] >= 0) continue;
    std::string name = i < options.fields.size() ? options.fields[i] : std::string();
    PutLine(stdout, "Required field '" + name + "' of " + species.name + " is absent in " + path);
    return false;
  }
  return true;
}

// The two columns of a gene info line that matter.
struct GeneInfoFields {
  std::string_view protein, gene_id;
};

struct GeneInfoCounts {
  long long lines = 1;  // the header
  long long genes = 0;
  long long proteins = 0;
};

// Enters one protein line; `protein` is not empty.
void AddProtein(int species_index, std::string_view protein, std::string_view gene_id,
                GeneInfoCounts& counts) {
  ++counts.proteins;
  if (gene_id.empty()) return;
  Gene* gene = FindIdentifier(collection.gene_index, gene_id);
  if (!gene) {
    ++counts.genes;
    gene = AddGene(collection.species[species_index], species_index, gene_id);
    EnterIdentifier(collection.gene_index, gene->id, gene, nullptr);
    // An identifier keeps the first gene it was entered for.
    EnterIdentifier(collection.proteins, gene->id, gene, nullptr);
  }
  if (!EnterIdentifier(collection.proteins, protein, gene, &collection.id_text))
    PutLine(stdout, "Duplicate protein " + std::string(protein) + " in line " + std::to_string(counts.lines));
}

// Collections hold species of similar size: room for as many identifiers
// per species as those read so far avoids growing the map again and again.
void ReserveForAllSpecies(int species_index) {
  // The gene index of the species read before serves again: its memory is
  // ready, where a new one would take fresh pages from the system.
  ClearIdentifiers(collection.gene_index);
  if (species_index == 0) return;
  size_t per_species = collection.proteins.count / static_cast<size_t>(species_index);
  ReserveIdentifiers(collection.proteins, per_species * static_cast<size_t>(collection.n_species));
  ReserveIdentifiers(collection.gene_index, collection.species[species_index - 1].genes.size());
}

}  // namespace

bool ReadGeneInfo(int species_index) {
  Species& species = collection.species[species_index];
  std::string path = GeneInfoPath(species_index);
  LineReader reader;
  if (!OpenInput(reader, path)) return false;

  // A header that cannot be read counts as an empty one: the required-field
  // message then tells what is wrong.
  std::string_view line;
  LineStatus status = ReadLine(reader, line);
  bool at_end = status != LineStatus::kLine;
  if (status == LineStatus::kError) line = {};
  ReadHeader(species, line);
  if (!HasRequiredColumns(species, path)) {
    CloseReader(reader);
    return false;
  }

  // Only the two selected columns matter; when a name occurs twice the later
  // column, which field_column holds, wins.
  size_t protein_column = static_cast<size_t>(species.field_column[0]);
  size_t gene_column = static_cast<size_t>(species.field_column[1]);
  size_t last_column = std::max(protein_column, gene_column);
  ReserveForAllSpecies(species_index);
  auto split = [&](std::string_view text) {
    GeneInfoFields fields;
    size_t pos = 0;
    for (size_t column = 0; column <= last_column; ++column) {
      std::string_view field = GetTokenView(text, pos, true);
      if (column == protein_column) fields.protein = field;
      if (column == gene_column) fields.gene_id = field;
    }
    return fields;
  };
  GeneInfoCounts counts;
  AheadLines<GeneInfoFields> ahead;
  while (!at_end) {
    status = NextAhead(reader, ahead, split, [](const GeneInfoFields& fields) {
      PrefetchIdentifier(collection.proteins, fields.protein);
      PrefetchIdentifier(collection.proteins, fields.gene_id);
      PrefetchIdentifier(collection.gene_index, fields.gene_id);
    });
    line = ahead.line;
    ++counts.lines;
    if (status == LineStatus::kError) {
      CloseReader(reader);
      return false;
    }
    if (status == LineStatus::kLast) {
      at_end = true;
      if (line.empty()) break;
    }
    const auto [protein, gene_id] = *ahead.fields;
    if (protein.empty()) continue;
    AddProtein(species_index, protein, gene_id, counts);
    if (counts.lines % 1000 == 0) {
      std::fprintf(stdout, "%lld    \r", counts.lines);
      std::fflush(stdout);
    }
  }
  CloseReader(reader);
  PutLine(stdout, "Lines read: " + std::to_string(counts.lines) + "  genes: " + std::to_string(counts.genes) +
          "  proteins: " + std::to_string(counts.proteins));
  SortGenes(species);
  return true;
}

namespace {

// True when neither gene holds a link to the other yet. Tables list a pair
// in both orders, often on consecutive lines: `last` keeps the pair asked
// about last, which is never new again, so the repeat costs no look-up.
bool IsNewPair(Gene* gene1, Gene* gene2, Gene* (&last)[2]) {
  if (gene1 == last[0] && gene2 == last[1]) return false;
  last[0] = gene1;
  last[1] = gene2;
  HomologList* list1 = FindHomologs(*gene1, gene2->species_index);
  if (list1 && list1->Find(gene2) >= 0) return false;
  HomologList* list2 = FindHomologs(*gene2, gene1->species_index);
  return !(list2 && list2->Find(gene1) >= 0);
}

// A table line whose two identifiers were both found.
struct TablePair {
  Gene* gene1;
  Gene* gene2;
  long long line_number;
};

struct TableFields {
  std::string_view id1, id2;
};

TableFields SplitTableLine(std::string_view line) {
  size_t pos = 0;
  TableFields fields;
  fields.id1 = GetTokenView(line, pos, true);
  fields.id2 = GetTokenView(line, pos, true);
  return fields;
}

bool ResolveTableLine(const TableFields& fields, long long line_number, TablePair& out) {
  Gene* gene1 = fields.id1.empty() ? nullptr : FindIdentifier(fields.id1);
  Gene* gene2 = gene1 && !fields.id2.empty() ? FindIdentifier(fields.id2) : nullptr;
  if (!gene2) return false;
  out = {gene1, gene2, line_number};
  return true;
}

}  // namespace

bool ReadShortData(int species_index, bool paralogs) {
  std::string path = paralogs ? ParalogTablePath(species_index) : OrthologTablePath(species_index);
  LineReader reader;
  // The target's ortholog table is read through the fd that holds its lock.
  if ((paralogs || !target_table.OpenReader(reader)) && !OpenInput(reader, path)) return false;
  long long pairs = 0;
  Gene* last_pair[2] = {nullptr, nullptr};
  bool read_ok = ReadInStages<TablePair>(
      reader, SplitTableLine,
      [](const TableFields& fields) {
        PrefetchIdentifier(collection.proteins, fields.id1);
        PrefetchIdentifier(collection.proteins, fields.id2);
      },
      ResolveTableLine,
      [](const TablePair& q) { return LinkLookup{q.gene2, q.gene1->species_index, q.gene1}; },
      [&](const TablePair& p) {
        if (IsNewPair(p.gene1, p.gene2, last_pair)) {
          HomologsOf(*p.gene1, p.gene2->species_index).Append({p.gene2, 0.0, kTableScore});
          HomologsOf(*p.gene2, p.gene1->species_index).Append({p.gene1, 0.0, kTableScore});
          ++pairs;
        }
        if (p.line_number % 100000 == 0) ShowCount(p.line_number);
      });
  if (!read_ok) {
    CloseReader(reader);
    return false;
  }
  if (!paralogs) {
    // The ortholog writer appends to this table and must know how it ends.
    target_table.SetEnd(reader.compressed, reader.text_bytes > 0 && !reader.ended_with_newline);
  }
  CloseReader(reader);
  ShowCount(pairs);
  return true;
}

namespace {

void Merge(HomologList& list, int64_t at, double evalue, int32_t score) {
  const Homolog& link = list[static_cast<size_t>(at)];
  if (evalue < link.evalue) list.SetEvalue(static_cast<size_t>(at), evalue);
  if (score > link.score) list.SetScore(static_cast<size_t>(at), score);
}

void PutLineNumber(std::string_view text, long long line_number) {
  PutLine(stdout, std::string(text) + std::to_string(line_number));
}

// The same answer as a look-up in collection.proteins, mostly from the small
// map of the species the identifier should belong to.
FoundGene LookUpMatrixId(const SpeciesIdMap& ids, std::string_view id) {
  const int64_t number = FindSpeciesId(ids, id);
  if (number >= 0) return {&collection.genes[static_cast<uint32_t>(number)], ids.species};
  return LookUpIdentifier(collection.proteins, id);
}

// The four fields of a score matrix line; those the line lacks are empty.
struct MatrixFields {
  std::string_view id1, id2, score, evalue;
};

MatrixFields SplitMatrixLine(std::string_view line) {
  size_t pos = 0;
  MatrixFields fields;
  fields.id1 = GetTokenView(line, pos, true);
  fields.id2 = GetTokenView(line, pos, true);
  fields.score = GetTokenView(line, pos, true);
  fields.evalue = GetTokenView(line, pos, true);
  return fields;
}

bool ResolveMatrixFields(MatrixLines& lines, const MatrixFields& fields, long long line_number, MatrixLine& out) {
  auto note = [&](MatrixLine::Kind kind, int32_t value = 0) {
    out = {kind, value, 0.0, line_number, nullptr, nullptr};
    return true;
  };
  if (fields.id1.empty()) return note(MatrixLine::kField1);
  if (fields.id1 != lines.remembered_id) {
    FoundGene found = LookUpMatrixId(*lines.query_ids, fields.id1);
    if (!found.gene) return false;
    lines.remembered_id.assign(fields.id1);
    lines.remembered = found;
  }
  Gene* gene1 = lines.remembered.gene;
  if (lines.remembered.species != lines.a) return note(MatrixLine::kSpecies1, lines.remembered.species);
  if (fields.id2.empty()) return note(MatrixLine::kField2);
  FoundGene found2 = LookUpMatrixId(*lines.subject_ids, fields.id2);
  Gene* gene2 = found2.gene;
  if (!gene2) return false;
  if (found2.species != lines.b) return note(MatrixLine::kSpecies2, found2.species);
  int32_t score = 0;
  if (!ReadInt(fields.score, score) || score < 0) return note(MatrixLine::kScore);
  double evalue = 0;
  if (!ReadDouble(fields.evalue, evalue) || evalue < 0) return note(MatrixLine::kEvalue);
  if (evalue > (gene1 == gene2 ? lines.self_threshold : lines.threshold)) return false;
  out = {MatrixLine::kResult, score, evalue, line_number, gene1, gene2};
  return true;
}

// Merges one result into the links of its two genes; true when it is a new pair.
bool MergeResult(const MatrixLine& r, int32_t list1_species, int32_t list2_species) {
  // A gene against itself has one list: both look-ups find the same link.
  HomologList& list1 = HomologsOf(*r.gene1, list1_species);
  int64_t at1 = list1.Find(r.gene2);
  if (at1 >= 0) Merge(list1, at1, r.evalue, r.value);
  HomologList& list2 = HomologsOf(*r.gene2, list2_species);
  int64_t at2 = list2.Find(r.gene1);
  if (at2 >= 0) Merge(list2, at2, r.evalue, r.value);
  if (at1 < 0 && at2 < 0) {
    list1.Append({r.gene2, r.evalue, r.value});
    if (r.gene1 != r.gene2) list2.Append({r.gene1, r.evalue, r.value});
    return true;
  }
  if (at1 < 0) list1.Append({r.gene2, r.evalue, r.value});
  if (at2 < 0) list2.Append({r.gene1, r.evalue, r.value});
  return false;
}

void PrintMatrixMessage(const MatrixLine& r) {
  switch (r.kind) {
    case MatrixLine::kField1: PutLineNumber("Field 1 error in line ", r.line_number); break;
    case MatrixLine::kField2: PutLineNumber("Field 2 error in line ", r.line_number); break;
    case MatrixLine::kSpecies1:
    case MatrixLine::kSpecies2:
      PutLine(stdout, (r.kind == MatrixLine::kSpecies1 ? "Species1=" : "Species2=") + std::to_string(r.value) +
              " encountered in line " + std::to_string(r.line_number));
      break;
    case MatrixLine::kScore: PutLineNumber("Score invalid or absent from line ", r.line_number); break;
    case MatrixLine::kEvalue: PutLineNumber("E-value invalid or absent from line ", r.line_number); break;
    case MatrixLine::kResult: break;
  }
}

}  // namespace

MatrixLines ScoreMatrixReader::StartLines(int a, int b) {
  bool holds_a = species_[0] == a || species_[1] == a;
  bool holds_b = species_[0] == b || species_[1] == b;
  if (!(holds_a && holds_b && source_count_ == collection.proteins.count)) {
    species_[0] = a;
    species_[1] = b;
    CopySpeciesIds(collection.proteins, species_, species_ids_);
    source_count_ = collection.proteins.count;
  }
  MatrixLines lines;
  lines.a = a;
  lines.b = b;
  lines.threshold = options.eval;
  lines.self_threshold = LooseEvalueBound();
  // One species twice has its identifiers in the first map.
  lines.query_ids = &species_ids_[species_[0] == a ? 0 : 1];
  lines.subject_ids = &species_ids_[species_[0] == b ? 0 : 1];
  return lines;
}

bool ResolveMatrixLine(MatrixLines& lines, std::string_view line, long long line_number, MatrixLine& out) {
  return ResolveMatrixFields(lines, SplitMatrixLine(line), line_number, out);
}

bool ScoreMatrixReader::Read(int a, int b) {
  std::string path = ScoreMatrixPath(a, b);
  LineReader reader;
  if (!OpenInput(reader, path)) return false;
  // The target's scores against itself go to the extra list of its genes,
  // apart from the links of its paralog table.
  int32_t list1_species = b, list2_species = a;
  if (a == b && a == collection.target) list1_species = list2_species = collection.n_species;

  MatrixLines lines = StartLines(a, b);
  long long pairs = 0;
  bool read_ok = ReadInStages<MatrixLine>(
      reader, SplitMatrixLine,
      [&](const MatrixFields& fields) {
        if (!PrefetchSpeciesId(*lines.subject_ids, fields.id2)) PrefetchIdentifier(collection.proteins, fields.id2);
      },
      [&](const MatrixFields& fields, long long line_number, MatrixLine& out) {
        return ResolveMatrixFields(lines, fields, line_number, out);
      },
      // The first gene of a run of lines stays in the cache; the second is a
      // different one on almost every line.
      [&](const MatrixLine& q) {
        return LinkLookup{q.kind == MatrixLine::kResult ? q.gene2 : nullptr, list2_species, q.gene1};
      },
      [&](const MatrixLine& r) {
        if (r.kind != MatrixLine::kResult) {
          PrintMatrixMessage(r);
          return;
        }
        if (MergeResult(r, list1_species, list2_species)) ++pairs;
        if (r.line_number % 100000 == 0) ShowCount(r.line_number);
      });
  CloseReader(reader);
  if (!read_ok) return false;
  ShowCount(pairs);
  return true;
}

}  // namespace orthograft
