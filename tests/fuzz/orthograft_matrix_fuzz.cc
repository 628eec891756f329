/*
 * Writes the same fuzzed bytes as four score matrices, both directions between the fixture's
 * species and each against itself, and reads them until one fails.
 */
#include "orthograft_fixture.h"

using namespace orthograft;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadFixture();
  for (const char* name : {"src_tgt", "tgt_src", "src_src", "tgt_tgt"}) WriteInput(name, data, size);
  ScoreMatrixReader matrices;
  matrices.Read(0, 1) && matrices.Read(1, 0) && matrices.Read(0, 0) && matrices.Read(1, 1);
  return 0;
}
