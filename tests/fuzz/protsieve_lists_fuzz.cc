// Input: two bytes giving the length n of the master list (big-endian), the n
// bytes of the master list, then the active list (the rest).
#include <algorithm>
#include <cstdlib>

#include "fuzz_util.h"
#include "species_lists.h"

using namespace protsieve;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t master_size = std::min<size_t>(size - 2, size_t{data[0]} << 8 | data[1]);
  const std::string master = WriteInput("all.txt", data + 2, master_size);
  const std::string active = WriteInput("active.txt", data + 2 + master_size, size - 2 - master_size);
  species = SpeciesTables();
  if (!ReadMasterList(master).ok()) return 0;
  if (species.activity_mask.size() != species.master_names.size()) std::abort();
  long long reads = 0;
  if (!ReadActiveList(active, reads).ok()) return 0;
  const size_t marked = std::count(species.activity_mask.begin(), species.activity_mask.end(), '.');
  if (marked > species.active_names.size() || (marked == 0) != species.active_names.empty()) std::abort();
  return 0;
}
