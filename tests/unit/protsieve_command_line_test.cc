/*
 * Checks the small text helpers behind a command line: the program's name, on/off flags, integers,
 * and folder and extension spellings. Each test walks a table of inputs and prints the failing one
 * in brackets, so that blanks show.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"
#include "option_values.h"

using namespace protsieve;

namespace {

TEST(ProgramName, DropsFolderAndExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"protsieve", "protsieve"},
      {"/usr/local/bin/protsieve", "protsieve"},
      {"./build/protsieve.exe", "protsieve"},
      {"tools.d/protsieve", "protsieve"},
      {"a.b.c", "a.b"},
      {"C:\\tools\\protsieve.exe", "C:\\tools\\protsieve"},  // '\' is no separator here
      {"", ""},
  };
  for (auto [argv0, expected] : cases) EXPECT_EQ(ProgramName(argv0), expected) << "[" << argv0 << "]";
}

// Only the first character counts, so 0yes is off, while an empty value or a 0 after a space is
// on.
TEST(FlagValue, OnlyALeadingZeroTurnsOff) {
  const std::pair<const char*, int> cases[] = {
      {"0", 0}, {"00", 0}, {"0yes", 0}, {"1", 1}, {"yes", 1}, {"", 1}, {" 0", 1}, {"-0", 1},
  };
  for (auto [value, expected] : cases) EXPECT_EQ(FlagValue(value), expected) << "[" << value << "]";
}

TEST(ReadInt, ReadsLikeStreamExtraction) {
  struct Case {
    const char* text;
    bool read;
    int value;  // the result, or the untouched previous value 77
  };
  const Case cases[] = {
      {"2", true, 2},          {"-1", true, -1},         {"+5", true, 5},          {" 5", true, 5},
      {"\t\n-3", true, -3},    {"2x", true, 2},          {"0x10", true, 0},        {"007", true, 7},
      {"abc", false, 77},      {"", false, 77},          {"-", false, 77},         {"- 1", false, 77},
      {"+-1", false, 77},      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 77},  {"-2147483649", false, 77}, {"99999999999999999999999", false, 77},
  };
  for (const Case& c : cases) {
    // Reset for each row, so that a failed read, overflow included, must leave 77 in place.
    // Trailing text is no failure: 0x10 reads as 0.
    int value = 77;
    EXPECT_EQ(ReadInt(c.text, value), c.read) << "[" << c.text << "]";
    EXPECT_EQ(value, c.value) << "[" << c.text << "]";
  }
}

// An empty folder stays empty, since adding a slash would turn it into the root. For extensions
// only the first character matters, so x.y still gains a dot.
TEST(Normalise, FoldersGetASlashAndExtensionsADot) {
  const std::pair<const char*, const char*> folders[] = {
      {"in", "in/"}, {"out/", "out/"}, {"win\\", "win\\"}, {"", ""}, {"/", "/"}, {"a/b", "a/b/"},
  };
  for (auto [folder, expected] : folders) EXPECT_EQ(NormalFolder(folder), expected) << "[" << folder << "]";
  const std::pair<const char*, const char*> extensions[] = {
      {"fa", ".fa"}, {".fas", ".fas"}, {"", ""}, {"..x", "..x"}, {"x.y", ".x.y"},
  };
  for (auto [extension, expected] : extensions) {
    EXPECT_EQ(NormalExtension(extension), expected) << "[" << extension << "]";
  }
}

}  // namespace
