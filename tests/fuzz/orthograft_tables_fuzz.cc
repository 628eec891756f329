/*
 * Reads the fuzzed bytes as the table of species tgt, and once more with the flag set if that
 * succeeds.
 */
#include "orthograft_fixture.h"

using namespace orthograft;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadFixture();
  WriteInput("tgt", data, size);
  if (ReadShortData(1, false)) ReadShortData(1, true);
  return 0;
}
