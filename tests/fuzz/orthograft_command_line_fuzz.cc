#include <cstdlib>

#include "command_line.h"
#include "fuzz_args.h"
#include "collection.h"
#include "options.h"

using namespace orthograft;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzArgs args;
  SplitArgs(data, size, args);
  options = Options();
  collection = Collection();
  CommandLine line = ReadCommandLine(static_cast<int>(args.texts.size()), args.argv.data());
  // Only the help request and the two command-line failures can stop the run here.
  if (!line.run && line.exit_code != kOk && line.exit_code != kBadCommandLine) std::abort();
  if (!line.run && line.message.empty()) std::abort();
  return 0;
}
