#include "fuzz_util.h"
#include "readers.h"
#include "records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  options = Options();
  global = Global();
  options.fields = {"prot", "gene"};
  options.info_folder = FuzzFolder();
  for (const char* name : {"one", "two"}) {
    global.species.emplace_back();
    global.species.back().name = name;
  }
  global.n_species = 2;
  global.target = 1;
  WriteInput("one", data, size);
  WriteInput("two", data, size);  // the second reading meets every identifier again
  if (ReadGeneInfo(0)) ReadGeneInfo(1);
  return 0;
}
