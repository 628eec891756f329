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
