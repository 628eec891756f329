// A two-species collection read before a fuzzed table or matrix, so that the
// fuzzer's identifiers can resolve.
#pragma once

#include <cstring>

#include "fuzz_util.h"
#include "readers.h"
#include "collection.h"
#include "options.h"

namespace orthograft {

inline void LoadFixture() {
  // Row k is the table of species k. Genes A and Z have two proteins each, the others one.
  static const char* kGenes[2] = {
      "prot\tgene\nA1\tA\nA2\tA\nB1\tB\nC1\tC\n",
      "prot\tgene\nX1\tX\nY1\tY\nZ1\tZ\nZ2\tZ\n",
  };
  // The globals outlive an input: without this reset the species added below would not land at
  // indices 0 and 1.
  options = Options();
  collection = Collection();
  options.fields = {"prot", "gene"};
  options.info_folder = FuzzFolder();
  options.info_ext = ".genes";
  options.orth_folder = options.para_folder = options.score_folder = FuzzFolder();
  options.score_sep = "_";
  for (const char* name : {"src", "tgt"}) {
    collection.species.emplace_back();
    collection.species.back().name = name;
  }
  collection.n_species = 2;
  collection.source = 0;
  collection.target = 1;
  for (int k = 0; k < 2; ++k) {
    // The name set above gives the file name, and the file must be written before ReadGeneInfo(k)
    // looks for it.
    WriteInput(collection.species[k].name + ".genes", reinterpret_cast<const uint8_t*>(kGenes[k]),
               std::strlen(kGenes[k]));
    ReadGeneInfo(k);
  }
}

}  // namespace orthograft
