#include <gtest/gtest.h>

#include <string_view>

#include "species_lists.h"

using namespace protsieve;

namespace {

TEST(SplitListLine, NamesFilesAndFaults) {
  struct Case {
    const char* text;
    long long number;
    ListLine kind;
    const char* name;
    const char* file;
  };
  const Case cases[] = {
      {"Homo\thsa.fa", 1, ListLine::kSkipped, "", ""},  // the header line, even when valid
      {"Homo\thsa.fa", 2, ListLine::kEntry, "Homo", "hsa.fa"},
      {"Homo sapiens\t\t\thsa.fa\tmore\ttext", 3, ListLine::kEntry, "Homo sapiens", "hsa.fa"},
      {"\tx.fa", 2, ListLine::kEntry, "", "x.fa"},
      {"a\t b", 2, ListLine::kEntry, "a", " b"},
      {"", 2, ListLine::kSkipped, "", ""},
      {";Homo\thsa.fa", 2, ListLine::kSkipped, "", ""},
      {"#Homo\thsa.fa", 2, ListLine::kSkipped, "", ""},
      {" #Homo", 2, ListLine::kNoSecondField, "", ""},
      {"Homo", 2, ListLine::kNoSecondField, "", ""},
      {"Homo hsa.fa", 2, ListLine::kNoSecondField, "", ""},
      {"Homo\t", 2, ListLine::kNoFileName, "", ""},
      {"Homo\t\t", 2, ListLine::kNoFileName, "", ""},
  };
  for (const Case& c : cases) {
    std::string_view name, file;
    EXPECT_EQ(SplitListLine(c.text, c.number, name, file), c.kind) << "[" << c.text << "]";
    // The empty strings in the other rows are placeholders: after a skip or a fault, nothing is
    // checked about what the two views hold.
    if (c.kind == ListLine::kEntry) {
      EXPECT_EQ(name, c.name) << "[" << c.text << "]";
      EXPECT_EQ(file, c.file) << "[" << c.text << "]";
    }
  }
}

}  // namespace
