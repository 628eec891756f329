/*
 * Joins the global options and the collection's species names into paths, reading both at each
 * call, so they must be set beforehand.
 */
#include "paths.h"

#include "collection.h"
#include "options.h"

namespace orthograft {

namespace {
const std::string& Name(int species) { return collection.species[species].name; }
}  // namespace

std::string GeneInfoPath(int species) { return options.info_folder + Name(species) + options.info_ext; }

std::string OrthologTablePath(int species) { return options.orth_folder + Name(species) + options.orth_ext; }

std::string ParalogTablePath(int species) { return options.para_folder + Name(species) + options.para_ext; }

// Order matters: folder "m/", names A and B, separator "-" and suffix ".x" give "m/A-B.x";
// swapped, "m/B-A.x".
std::string ScoreMatrixPath(int a, int b) {
  return options.score_folder + Name(a) + options.score_sep + Name(b) + options.score_ext;
}

std::string GeneMatrixPath(int a, int b) {
  return options.matrix_folder + Name(a) + options.matrix_sep + Name(b) + options.matrix_ext;
}

std::string AddedOrthologsPath() { return options.orth_folder + options.added_file; }

}  // namespace orthograft
