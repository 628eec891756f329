/*
 * Turns the fuzzed bytes into an argument list, passes it through the usage check and the argument
 * reader, and aborts when the outcome breaks a rule. A run that goes on must carry kOk, and one
 * that stops must carry kOk or kBadArguments.
 */
#include <cstdlib>

#include "command_line.h"
#include "fuzz_args.h"
#include "fuzz_util.h"

using namespace protsieve;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzArgs args;
  SplitArgs(data, size, args);
  settings = RunSettings();
  program_name = ProgramName(args.texts[0]);
  const int argc = static_cast<int>(args.texts.size());
  if (UsageAsked(argc, args.argv.data())) return 0;
  std::string active_list, all_list;
  const StepResult read = ReadArguments(argc, args.argv.data(), active_list, all_list);
  if (!read.stop) {
    if (read.code != kOk) std::abort();
    // Only accepted arguments are normalised, but the flag check below covers stopped reads too.
    NormaliseSettings();
  } else if (read.code != kOk && read.code != kBadArguments) {
    std::abort();
  }
  // Flag settings hold 0 or 1, whatever the value said.
  for (int flag : {settings.copy_mode, settings.status_mode, settings.write_mode, settings.fail_mode}) {
    if (flag != 0 && flag != 1) std::abort();
  }
  return 0;
}
