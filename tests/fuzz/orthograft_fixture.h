// A two-species collection read before a fuzzed table or matrix, so that the
// fuzzer's identifiers can resolve.
#pragma once

#include <cstring>

#include "fuzz_util.h"
#include "readers.h"
#include "records.h"

inline void LoadFixture() {
  static const char* kGenes[2] = {
      "prot\tgene\nA1\tA\nA2\tA\nB1\tB\nC1\tC\n",
      "prot\tgene\nX1\tX\nY1\tY\nZ1\tZ\nZ2\tZ\n",
  };
  options = Options();
  global = Global();
  options.fields = {"prot", "gene"};
  options.info_folder = FuzzFolder();
  options.info_ext = ".genes";
  options.orth_folder = options.para_folder = options.score_folder = FuzzFolder();
  options.score_sep = "_";
  for (const char* name : {"src", "tgt"}) {
    global.species.emplace_back();
    global.species.back().name = name;
  }
  global.n_species = 2;
  global.source = 0;
  global.target = 1;
  for (int k = 0; k < 2; ++k) {
    WriteInput(global.species[k].name + ".genes", reinterpret_cast<const uint8_t*>(kGenes[k]),
               std::strlen(kGenes[k]));
    ReadGeneInfo(k);
  }
}
