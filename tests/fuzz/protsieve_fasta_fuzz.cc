// Input: one byte of settings, then the FASTA file. The low two bits choose
// the ordering (-1, 1, 2, 0), the next bit turns copy elimination off and the
// one after it marks the species active. The species' files are written to
// the fuzzing folder.
#include <cstdlib>

#include "clock.h"
#include "fuzz_util.h"
#include "species_step.h"

using namespace protsieve;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int orderings[4] = {-1, 1, 2, 0};
  RunSettings settings;
  settings.ordering = orderings[data[0] & 3];
  settings.copy_mode = data[0] & 4 ? 0 : 1;
  settings.write_mode = 1;
  settings.input_path = settings.output_path = settings.status_path = settings.dup_path = FuzzFolder();
  SpeciesTables species;
  species.master_names = {"sp", "other"};
  species.master_files = {"sp.fa", "other.fa"};
  species.activity_mask = data[0] & 8 ? ". " : " .";
  WriteInput("sp.fa", data + 1, size - 1);
  process_species(settings, species, 0, NowMs());
  return 0;
}
