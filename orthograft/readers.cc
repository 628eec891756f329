#include "readers.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "files.h"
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
  if (!EnterIdentifier(global.proteins, protein, gene, &global.protein_names))
    PutLine("Duplicate protein " + std::string(protein) + " in line " + std::to_string(counts.lines));
}

// Collections hold species of similar size: room for as many identifiers
// per species as those read so far avoids growing the map again and again.
void ReserveForAllSpecies(int species_index) {
  if (species_index == 0) return;
  size_t per_species = global.proteins.count / static_cast<size_t>(species_index);
  ReserveIdentifiers(global.proteins, per_species * static_cast<size_t>(global.n_species));
  ReserveIdentifiers(global.species[species_index].gene_index,
                     global.species[species_index - 1].gene_index.count);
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

bool ReadShortData(int species_index, bool paralogs) {
  const Species& species = global.species[species_index];
  std::string path = paralogs ? global.para_folder + species.name + global.para_ext
                              : global.orth_folder + species.name + global.orth_ext;
  LineReader reader;
  if (!OpenInput(reader, path)) return false;
  long long line_number = 1;
  long long pairs = 0;
  for (;; ++line_number) {
    std::string_view line;
    LineStatus status = ReadLine(reader, line);
    if (status == LineStatus::kError) {
      CloseReader(reader);
      return false;
    }
    bool last = status == LineStatus::kLast;
    if (last && line.empty()) break;
    size_t pos = 0;
    std::string_view id1 = GetTokenView(line, pos, true);
    std::string_view id2 = GetTokenView(line, pos, true);
    Gene* gene1 = id1.empty() ? nullptr : FindIdentifier(id1);
    Gene* gene2 = gene1 && !id2.empty() ? FindIdentifier(id2) : nullptr;
    if (gene2) {
      if (IsNewPair(gene1, gene2)) {
        AppendLink(HomologsOf(*gene1, gene2->species_index), {gene2, 0.0, kTableScore});
        AppendLink(HomologsOf(*gene2, gene1->species_index), {gene1, 0.0, kTableScore});
        ++pairs;
      }
      if (line_number % 100000 == 0) ShowCount(line_number);
    }
    if (last) break;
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

bool ReadMatrix(int a, int b) {
  std::string path = global.score_folder + global.species[a].name + global.score_sep +
                     global.species[b].name + global.score_ext;
  LineReader reader;
  if (!OpenInput(reader, path)) return false;
  // The target's scores against itself go to the extra list of its genes,
  // apart from the links of its paralog table.
  int32_t list1_species = b, list2_species = a;
  if (a == b && a == global.target) list1_species = list2_species = global.n_species;
  const double threshold = global.eval;
  const double self_threshold = 50 * global.eval;

  // Search tools write all results of one query together: its identifier is
  // resolved once per run of lines.
  std::string remembered_id;
  Gene* remembered_gene = nullptr;
  long long pairs = 0;
  for (long long line_number = 1;; ++line_number) {
    std::string_view line;
    LineStatus status = ReadLine(reader, line);
    if (status == LineStatus::kError) {
      CloseReader(reader);
      return false;
    }
    bool last = status == LineStatus::kLast;
    if (last && line.empty()) break;
    do {  // one line; break skips the rest of it
      size_t pos = 0;
      std::string_view id1 = GetTokenView(line, pos, true);
      if (id1.empty()) {
        PutLineNumber("Field 1 error in line ", line_number);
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
        PutLine("Species1=" + std::to_string(gene1->species_index) + " encountered in line " +
                std::to_string(line_number));
        break;
      }
      std::string_view id2 = GetTokenView(line, pos, true);
      if (id2.empty()) {
        PutLineNumber("Field 2 error in line ", line_number);
        break;
      }
      Gene* gene2 = FindIdentifier(id2);
      if (!gene2) break;
      if (gene2->species_index != b) {
        PutLine("Species2=" + std::to_string(gene2->species_index) + " encountered in line " +
                std::to_string(line_number));
        break;
      }
      int32_t score = 0;
      if (!ReadInt(GetTokenView(line, pos, true), score) || score < 0) {
        PutLineNumber("Score invalid or absent from line ", line_number);
        break;
      }
      double evalue = 0;
      if (!ReadDouble(GetTokenView(line, pos, true), evalue) || evalue < 0) {
        PutLineNumber("E-value invalid or absent from line ", line_number);
        break;
      }
      if (evalue > (gene1 == gene2 ? self_threshold : threshold)) break;

      // A gene against itself has one list: both look-ups find the same link.
      HomologList& list1 = HomologsOf(*gene1, list1_species);
      int64_t at1 = FindLink(list1, gene2);
      if (at1 >= 0) Merge(list1.links[at1], evalue, score);
      HomologList& list2 = HomologsOf(*gene2, list2_species);
      int64_t at2 = FindLink(list2, gene1);
      if (at2 >= 0) Merge(list2.links[at2], evalue, score);
      if (at1 < 0 && at2 < 0) {
        AppendLink(list1, {gene2, evalue, score});
        if (gene1 != gene2) AppendLink(list2, {gene1, evalue, score});
        ++pairs;
      } else if (at1 < 0) {
        AppendLink(list1, {gene2, evalue, score});
      } else if (at2 < 0) {
        AppendLink(list2, {gene1, evalue, score});
      }
      if (line_number % 100000 == 0) ShowCount(line_number);
    } while (false);
    if (last) break;
  }
  CloseReader(reader);
  ShowCount(pairs);
  return true;
}
