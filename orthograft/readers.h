// Readers of gene info files, ortholog/paralog tables and score matrices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "identifier_map.h"

namespace orthograft {

struct Gene;

// Reads the gene info file of species `species`: creates its genes and enters
// every gene and protein identifier in collection.proteins. False when the file
// cannot be opened or read or lacks a required column.
bool ReadGeneInfo(int species);

// Reads the ortholog (paralogs false) or paralog table of `species` and stores
// every new pair as a link in both directions. False when the file cannot be
// opened or read.
bool ReadShortData(int species, bool paralogs);

// What one score matrix line comes to before it touches any link: a message,
// or a result to merge.
struct MatrixLine {
  enum Kind : uint8_t { kField1, kSpecies1, kField2, kSpecies2, kScore, kEvalue, kResult };
  Kind kind;
  int32_t value;  // the score, or the species index of a species message
  double evalue;
  long long line_number;
  Gene* gene1;
  Gene* gene2;
};

// The state kept from line to line of one score matrix: its species, its
// thresholds, the identifiers of each that it looks up first, and the query
// identifier resolved last (search tools write all results of one query
// together, so it is resolved once per run of lines).
struct MatrixLines {
  int a = -1, b = -1;
  double threshold = 0, self_threshold = 0;
  const SpeciesIdMap* query_ids = nullptr;    // of species a
  const SpeciesIdMap* subject_ids = nullptr;  // of species b
  std::string remembered_id;
  FoundGene remembered{nullptr, -1};
};

// Reads the score matrices of one run. It keeps, from one matrix to the next,
// the identifiers of the species pair it read last: the four matrices of a
// run name two species, so the maps are built once.
class ScoreMatrixReader {
 public:
  // Reads the score matrix of species a against species b and merges its
  // results into the links. False when the file cannot be opened or read.
  bool Read(int a, int b);

  // Starts the lines of the matrix of species a against b; the lines view
  // this reader's identifiers until its next StartLines or Read.
  MatrixLines StartLines(int a, int b);

 private:
  // The identifiers in collection.proteins of each species of the pair: the
  // score matrices look up little else, and these maps are small enough to
  // stay in the cache where the full one is not. Built for the species pair
  // and the number of identifiers in the full map recorded beside it.
  SpeciesIdMap species_ids_[2];
  int32_t species_[2] = {-1, -1};
  size_t source_count_ = 0;
};

// Resolves one line (without its line feed). True when it gives a record,
// put in `out`; false when the line is skipped without a word (an unknown
// identifier, an E-value above its threshold).
bool ResolveMatrixLine(MatrixLines& lines, std::string_view line, long long line_number, MatrixLine& out);

}  // namespace orthograft
