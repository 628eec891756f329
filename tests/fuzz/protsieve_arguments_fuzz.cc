#include <cstdlib>

#include "command_line.h"
#include "fuzz_args.h"
#include "fuzz_util.h"
#include "settings.h"

using namespace protsieve;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzArgs args;
  SplitArgs(data, size, args);
  settings = run_settings();
  program_name = program_name_of(args.texts[0]);
  const int argc = static_cast<int>(args.texts.size());
  if (usage_asked(argc, args.argv.data())) return 0;
  std::string active_list, all_list;
  const step_result read = read_arguments(argc, args.argv.data(), active_list, all_list);
  if (!read.stop) {
    if (read.code != exit_ok) std::abort();
    normalise_settings();
  } else if (read.code != exit_ok && read.code != exit_bad_arguments) {
    std::abort();
  }
  // Flag settings hold 0 or 1, whatever the value said.
  for (int flag : {settings.copy_mode, settings.status_mode, settings.write_mode, settings.fail_mode}) {
    if (flag != 0 && flag != 1) std::abort();
  }
  return 0;
}
