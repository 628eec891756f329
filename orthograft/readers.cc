#include "readers.h"

#include <algorithm>
#include <functional>
#include <cstdio>
#include <string>
#include <string_view>

#include "files.h"
#include "pipeline.h"
#include "text.h"

namespace {

// Score of a pair taken from an ortholog or paralog table: 2^27 - 1, so that a
// similarity score can still exceed it.
constexpr int32_t kTableScore = 134217727;

void PutLine(std::string_view text) {
  Put(stdout, text);
  EndLine(stdout);
}

bool OpenInput(LineReader& reader, const std::string& path) {
  if (OpenReader(reader, path)) return true;
  PutLine("Can't open " + path);
  return false;
}

void ShowCount(long long count) {
  ShowProgress(count);
  std::fflush(stdout);
}

Gene* FindIdentifier(std::string_view id) { return FindIdentifier(global.proteins, id); }

// --- gene info ---------------------------------------------------------------

void ReadHeader(Species& species, std::string_view header) {
  size_t pos = 0;
  for (int32_t column = 0;; ++column) {
    std::string_view name = GetTokenView(header, pos, true);
    if (name.empty()) break;
    int32_t field = -1;
    for (size_t i = 0; i < global.fields.size() && i < 2; ++i) {
      if (name == global.fields[i]) {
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
    std::string name = i < global.fields.size() ? global.fields[i] : std::string();
    PutLine("Required field '" + name + "' of " + species.name + " is absent in " + path);
    return false;
  }
  return true;
}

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
  Species& species = global.species[species_index];
  Gene* gene = FindGene(species, gene_id);
  if (!gene) {
    ++counts.genes;
    gene = AddGene(species, species_index, gene_id);
    // An identifier keeps the first gene it was entered for.
    EnterIdentifier(global.proteins, gene->id, gene, nullptr);
  }
  if (!EnterIdentifier(global.proteins, protein, gene, &global.id_text))
    PutLine("Duplicate protein " + std::string(protein) + " in line " + std::to_string(counts.lines));
}

// Collections hold species of similar size: room for as many identifiers
// per species as those read so far avoids growing the map again and again.
void ReserveForAllSpecies(int species_index) {
  if (species_index == 0) return;
  size_t per_species = global.proteins.count / static_cast<size_t>(species_index);
  ReserveIdentifiers(global.proteins, per_species * static_cast<size_t>(global.n_species));
  ReserveIdentifiers(global.species[species_index].gene_index,
                     global.species[species_index - 1].genes.size());
}

}  // namespace

bool ReadGeneInfo(int species_index) {
  Species& species = global.species[species_index];
  std::string path = global.info_folder + species.name + global.info_ext;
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
  GeneInfoCounts counts;
  while (!at_end) {
    status = ReadLine(reader, line);
    ++counts.lines;
    if (status == LineStatus::kError) {
      CloseReader(reader);
      return false;
    }
    if (status == LineStatus::kLast) {
      at_end = true;
      if (line.empty()) break;
    }
    std::string_view protein, gene_id;
    size_t pos = 0;
    for (size_t column = 0; column <= last_column; ++column) {
      std::string_view field = GetTokenView(line, pos, true);
      if (column == protein_column) protein = field;
      if (column == gene_column) gene_id = field;
    }
    if (protein.empty()) continue;
    AddProtein(species_index, protein, gene_id, counts);
    if (counts.lines % 1000 == 0) {
      std::fprintf(stdout, "%lld    \r", counts.lines);
      std::fflush(stdout);
    }
  }
  CloseReader(reader);
  PutLine("Lines read: " + std::to_string(counts.lines) + "  genes: " + std::to_string(counts.genes) +
          "  proteins: " + std::to_string(counts.proteins));
  SortGenes(species);
  species.gene_index = IdentifierMap();
  return true;
}

bool IsNewPair(Gene* gene1, Gene* gene2) {
  static Gene* old1 = nullptr;
  static Gene* old2 = nullptr;
  if (gene1 == old1 && gene2 == old2) return false;
  old1 = gene1;
  old2 = gene2;
  HomologList* list1 = FindHomologs(*gene1, gene2->species_index);
  if (list1 && FindLink(*list1, gene2) >= 0) return false;
  HomologList* list2 = FindHomologs(*gene2, gene1->species_index);
  return !(list2 && FindLink(*list2, gene1) >= 0);
}

namespace {

// A table line whose two identifiers were both found.
struct TablePair {
  Gene* gene1;
  Gene* gene2;
  long long line_number;
};

// Reads the table and resolves its identifiers; false on a read error.
bool ResolveTablePairs(LineReader& reader, const std::function<void(std::vector<TablePair>&)>& hand_over) {
  std::vector<TablePair> batch;
  bool ok = true;
  for (long long line_number = 1;; ++line_number) {
    std::string_view line;
    LineStatus status = ReadLine(reader, line);
    if (status == LineStatus::kError) {
      ok = false;
      break;
    }
    bool last = status == LineStatus::kLast;
    if (last && line.empty()) break;
    size_t pos = 0;
    std::string_view id1 = GetTokenView(line, pos, true);
    std::string_view id2 = GetTokenView(line, pos, true);
    Gene* gene1 = id1.empty() ? nullptr : FindIdentifier(id1);
    Gene* gene2 = gene1 && !id2.empty() ? FindIdentifier(id2) : nullptr;
    if (gene2) batch.push_back({gene1, gene2, line_number});
    if (batch.size() == kPipelineBatch) hand_over(batch);
    if (last) break;
  }
  if (!batch.empty()) hand_over(batch);
  return ok;
}

}  // namespace

bool ReadShortData(int species_index, bool paralogs) {
  const Species& species = global.species[species_index];
  std::string path = paralogs ? global.para_folder + species.name + global.para_ext
                              : global.orth_folder + species.name + global.orth_ext;
  LineReader reader;
  if (!OpenInput(reader, path)) return false;
  long long pairs = 0;
  bool read_ok = true;
  // The look-ups of one line do not depend on the links stored by the lines
  // before it, so they run ahead on a second thread.
  RunPipeline<TablePair>(
      [&](const std::function<void(std::vector<TablePair>&)>& hand_over) {
        read_ok = ResolveTablePairs(reader, hand_over);
      },
      [&](const std::vector<TablePair>& batch) {
        for (const TablePair& p : batch) {
          if (IsNewPair(p.gene1, p.gene2)) {
            AppendLink(HomologsOf(*p.gene1, p.gene2->species_index), {p.gene2, 0.0, kTableScore});
            AppendLink(HomologsOf(*p.gene2, p.gene1->species_index), {p.gene1, 0.0, kTableScore});
            ++pairs;
          }
          if (p.line_number % 100000 == 0) ShowCount(p.line_number);
        }
      });
  if (!read_ok) {
    CloseReader(reader);
    return false;
  }
  if (!paralogs) {
    // The ortholog writer appends to this table and must know how it ends.
    global.orth_table_compressed = reader.compressed;
    global.orth_table_ends_open = reader.text_bytes > 0 && !reader.ended_with_newline;
  }
  CloseReader(reader);
  ShowCount(pairs);
  return true;
}

namespace {

void Merge(Homolog& link, double evalue, int32_t score) {
  if (evalue < link.evalue) link.evalue = evalue;
  if (score > link.score) link.score = score;
}

void PutLineNumber(std::string_view text, long long line_number) {
  PutLine(std::string(text) + std::to_string(line_number));
}

}  // namespace

namespace {

// What one score matrix line comes to before it touches any link: a message,
// or a result to merge. Silently skipped lines leave nothing.
struct MatrixLine {
  enum Kind : uint8_t { kField1, kSpecies1, kField2, kSpecies2, kScore, kEvalue, kResult };
  Kind kind;
  int32_t value;  // the score, or the species index of a species message
  double evalue;
  long long line_number;
  Gene* gene1;
  Gene* gene2;
};

using MatrixHandOver = std::function<void(std::vector<MatrixLine>&)>;

// Lines read a block ahead of their use: the second identifier of each is
// prefetched from the identifier map while the lines before it are resolved,
// so that the look-ups' cache misses overlap instead of following each other.
struct AheadLines {
  std::string text;
  std::vector<size_t> ends;  // end of each line in text
  std::vector<LineStatus> statuses;
  size_t next = 0;
  std::string_view line;
};

LineStatus NextAhead(LineReader& reader, AheadLines& ahead) {
  constexpr size_t kAhead = 64;
  if (ahead.next == ahead.statuses.size()) {
    ahead.text.clear();
    ahead.ends.clear();
    ahead.statuses.clear();
    ahead.next = 0;
    for (size_t k = 0; k < kAhead; ++k) {
      std::string_view line;
      LineStatus status = ReadLine(reader, line);
      ahead.text.append(line);
      ahead.ends.push_back(ahead.text.size());
      ahead.statuses.push_back(status);
      if (status != LineStatus::kLine) break;
    }
    size_t begin = 0;
    for (size_t end : ahead.ends) {
      std::string_view line(ahead.text.data() + begin, end - begin);
      size_t pos = 0;
      GetTokenView(line, pos, true);
      PrefetchIdentifier(global.proteins, GetTokenView(line, pos, true));
      begin = end;
    }
  }
  size_t begin = ahead.next == 0 ? 0 : ahead.ends[ahead.next - 1];
  ahead.line = std::string_view(ahead.text.data() + begin, ahead.ends[ahead.next] - begin);
  LineStatus status = ahead.statuses[ahead.next];
  // After the end of the file or an error, every further call says the same.
  if (status == LineStatus::kLine) ++ahead.next;
  return status;
}

// Reads the matrix of species a against b and resolves every line; false on a
// read error.
bool ResolveMatrixLines(LineReader& reader, int a, int b, const MatrixHandOver& hand_over) {
  const double threshold = global.eval;
  const double self_threshold = 50 * global.eval;
  // Search tools write all results of one query together: its identifier is
  // resolved once per run of lines.
  std::string remembered_id;
  Gene* remembered_gene = nullptr;
  std::vector<MatrixLine> batch;
  auto note = [&](MatrixLine::Kind kind, long long line_number, int32_t value = 0) {
    batch.push_back({kind, value, 0.0, line_number, nullptr, nullptr});
  };
  bool ok = true;
  AheadLines ahead;
  for (long long line_number = 1;; ++line_number) {
    std::string_view line;
    LineStatus status = NextAhead(reader, ahead);
    if (status == LineStatus::kError) {
      ok = false;
      break;
    }
    line = ahead.line;
    bool last = status == LineStatus::kLast;
    if (last && line.empty()) break;
    do {  // one line; break skips the rest of it
      size_t pos = 0;
      std::string_view id1 = GetTokenView(line, pos, true);
      if (id1.empty()) {
        note(MatrixLine::kField1, line_number);
        break;
      }
      if (id1 != remembered_id) {
        Gene* found = FindIdentifier(id1);
        if (!found) break;
        remembered_id.assign(id1);
        remembered_gene = found;
      }
      Gene* gene1 = remembered_gene;
      if (gene1->species_index != a) {
        note(MatrixLine::kSpecies1, line_number, gene1->species_index);
        break;
      }
      std::string_view id2 = GetTokenView(line, pos, true);
      if (id2.empty()) {
        note(MatrixLine::kField2, line_number);
        break;
      }
      Gene* gene2 = FindIdentifier(id2);
      if (!gene2) break;
      if (gene2->species_index != b) {
        note(MatrixLine::kSpecies2, line_number, gene2->species_index);
        break;
      }
      int32_t score = 0;
      if (!ReadInt(GetTokenView(line, pos, true), score) || score < 0) {
        note(MatrixLine::kScore, line_number);
        break;
      }
      double evalue = 0;
      if (!ReadDouble(GetTokenView(line, pos, true), evalue) || evalue < 0) {
        note(MatrixLine::kEvalue, line_number);
        break;
      }
      if (evalue > (gene1 == gene2 ? self_threshold : threshold)) break;
      batch.push_back({MatrixLine::kResult, score, evalue, line_number, gene1, gene2});
    } while (false);
    if (batch.size() >= kPipelineBatch) hand_over(batch);
    if (last) break;
  }
  if (!batch.empty()) hand_over(batch);
  return ok;
}

// Merges one result into the links of its two genes; true when it is a new pair.
bool MergeResult(const MatrixLine& r, int32_t list1_species, int32_t list2_species) {
  // A gene against itself has one list: both look-ups find the same link.
  HomologList& list1 = HomologsOf(*r.gene1, list1_species);
  int64_t at1 = FindLink(list1, r.gene2);
  if (at1 >= 0) Merge(list1.links[at1], r.evalue, r.value);
  HomologList& list2 = HomologsOf(*r.gene2, list2_species);
  int64_t at2 = FindLink(list2, r.gene1);
  if (at2 >= 0) Merge(list2.links[at2], r.evalue, r.value);
  if (at1 < 0 && at2 < 0) {
    AppendLink(list1, {r.gene2, r.evalue, r.value});
    if (r.gene1 != r.gene2) AppendLink(list2, {r.gene1, r.evalue, r.value});
    return true;
  }
  if (at1 < 0) AppendLink(list1, {r.gene2, r.evalue, r.value});
  if (at2 < 0) AppendLink(list2, {r.gene1, r.evalue, r.value});
  return false;
}

void PrintMatrixMessage(const MatrixLine& r) {
  switch (r.kind) {
    case MatrixLine::kField1: PutLineNumber("Field 1 error in line ", r.line_number); break;
    case MatrixLine::kField2: PutLineNumber("Field 2 error in line ", r.line_number); break;
    case MatrixLine::kSpecies1:
    case MatrixLine::kSpecies2:
      PutLine((r.kind == MatrixLine::kSpecies1 ? "Species1=" : "Species2=") + std::to_string(r.value) +
              " encountered in line " + std::to_string(r.line_number));
      break;
    case MatrixLine::kScore: PutLineNumber("Score invalid or absent from line ", r.line_number); break;
    case MatrixLine::kEvalue: PutLineNumber("E-value invalid or absent from line ", r.line_number); break;
    case MatrixLine::kResult: break;
  }
}

}  // namespace

bool ReadMatrix(int a, int b) {
  std::string path = global.score_folder + global.species[a].name + global.score_sep +
                     global.species[b].name + global.score_ext;
  LineReader reader;
  if (!OpenInput(reader, path)) return false;
  // The target's scores against itself go to the extra list of its genes,
  // apart from the links of its paralog table.
  int32_t list1_species = b, list2_species = a;
  if (a == b && a == global.target) list1_species = list2_species = global.n_species;

  long long pairs = 0;
  bool read_ok = true;
  // Reading, parsing and identifier look-ups run ahead on a second thread;
  // the links are changed here, line by line in file order.
  RunPipeline<MatrixLine>(
      [&](const MatrixHandOver& hand_over) { read_ok = ResolveMatrixLines(reader, a, b, hand_over); },
      [&](const std::vector<MatrixLine>& batch) {
        for (const MatrixLine& r : batch) {
          if (r.kind != MatrixLine::kResult) {
            PrintMatrixMessage(r);
            continue;
          }
          if (MergeResult(r, list1_species, list2_species)) ++pairs;
          if (r.line_number % 100000 == 0) ShowCount(r.line_number);
        }
      });
  CloseReader(reader);
  if (!read_ok) return false;
  ShowCount(pairs);
  return true;
}
