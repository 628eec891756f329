/*
 * Writes the same fuzzed bytes as the gene tables of two species and reads them in turn, with the
 * globals reset for each input.
 */
#include "fuzz_util.h"
#include "readers.h"
#include "collection.h"
#include "options.h"

using namespace orthograft;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  options = Options();
  collection = Collection();
  options.fields = {"prot", "gene"};
  options.info_folder = FuzzFolder();
  for (const char* name : {"one", "two"}) {
    collection.species.emplace_back();
    collection.species.back().name = name;
  }
  collection.n_species = 2;
  collection.target = 1;
  WriteInput("one", data, size);
  WriteInput("two", data, size);  // the second reading meets every identifier again
  // A table refused for the first species ends the input, so the second reading starts from a
  // successful one.
  if (ReadGeneInfo(0)) ReadGeneInfo(1);
  return 0;
}
