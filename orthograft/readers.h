// Readers of gene info files, ortholog/paralog tables and score matrices.
#pragma once

#include "records.h"

// Reads the gene info file of species `species`: creates its genes and enters
// every gene and protein identifier in global.proteins. False when the file
// cannot be opened or read or lacks a required column.
bool ReadGeneInfo(int species);

// Reads the ortholog (paralogs false) or paralog table of `species` and stores
// every new pair as a link in both directions. False when the file cannot be
// opened or read.
bool ReadShortData(int species, bool paralogs);

// True when the pair is not the one asked about last and neither gene holds a
// link to the other yet. Remembers the pair across calls.
bool IsNewPair(Gene* gene1, Gene* gene2);

// Reads the score matrix of species a against species b and merges its
// results into the links. False when the file cannot be opened or read.
bool ReadMatrix(int a, int b);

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
// thresholds and the query identifier resolved last (search tools write all
// results of one query together, so it is resolved once per run of lines).
struct MatrixLines {
  int a = -1, b = -1;
  double threshold = 0, self_threshold = 0;
  std::string remembered_id;
  FoundGene remembered{nullptr, -1};
};

// Starts the lines of the matrix of species a against b: makes
// global.pair_ids hold the identifiers of a and b.
MatrixLines StartMatrixLines(int a, int b);

// Resolves one line (without its line feed). True when it gives a record,
// put in `out`; false when the line is skipped without a word (an unknown
// identifier, an E-value above its threshold).
bool ResolveMatrixLine(MatrixLines& lines, std::string_view line, long long line_number, MatrixLine& out);
