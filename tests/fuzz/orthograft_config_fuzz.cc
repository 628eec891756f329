/*
 * Runs ReadConfig on the fuzzed bytes as a file, starting from freshly reset globals.
 */
#include "config.h"
#include "fuzz_util.h"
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
  // The low bit of the first byte picks this setting, and that byte still stays part of the file.
  options.write_matrix = size > 0 && (data[0] & 1);
  options.config_file = WriteInput("config.ini", data, size);
  ReadConfig();
  return 0;
}
