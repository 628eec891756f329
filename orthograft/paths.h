// The path of each kind of collection file, composed in one place: the
// configuration's folder, the species name(s) and the name pattern's suffix,
// joined with nothing inserted.
#pragma once

#include <string>

namespace orthograft {

// Gene info file of species `species` (an index into collection.species).
std::string GeneInfoPath(int species);

// Ortholog and paralog tables of species `species`.
std::string OrthologTablePath(int species);
std::string ParalogTablePath(int species);

// Score matrix and gene matrix of species a against species b.
std::string ScoreMatrixPath(int a, int b);
std::string GeneMatrixPath(int a, int b);

// The -W file: the ortholog folder and the name given.
std::string AddedOrthologsPath();

}  // namespace orthograft
