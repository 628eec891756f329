// Argument vectors for the command-line targets: the fuzzer's bytes are the
// arguments one after another, each ended by a NUL (the last one may lack
// it), the first one being the program's own name as argv[0] holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FuzzArgs {
  std::vector<std::string> texts;
  std::vector<char*> argv;  // argc entries, then a null pointer as in main
};

inline void SplitArgs(const uint8_t* data, size_t size, FuzzArgs& args) {
  args.texts.clear();
  std::string arg;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.texts.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty() || args.texts.empty()) args.texts.push_back(arg);
  args.argv.clear();
  for (std::string& text : args.texts) args.argv.push_back(text.data());
  args.argv.push_back(nullptr);
}
