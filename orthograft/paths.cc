#include "paths.h"

#include "records.h"

namespace {
const std::string& Name(int species) { return global.species[species].name; }
}  // namespace

std::string GeneInfoPath(int species) { return global.info_folder + Name(species) + global.info_ext; }

std::string OrthologTablePath(int species) { return global.orth_folder + Name(species) + global.orth_ext; }

std::string ParalogTablePath(int species) { return global.para_folder + Name(species) + global.para_ext; }

std::string ScoreMatrixPath(int a, int b) {
  return global.score_folder + Name(a) + global.score_sep + Name(b) + global.score_ext;
}

std::string GeneMatrixPath(int a, int b) {
  return global.matrix_folder + Name(a) + global.matrix_sep + Name(b) + global.matrix_ext;
}

std::string AddedOrthologsPath() { return global.orth_folder + global.added_file; }
