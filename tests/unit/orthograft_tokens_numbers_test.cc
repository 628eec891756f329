/*
 * Checks field cutting, comment detection, wildcard patterns and number conversion, mostly through
 * tables of inputs and expected results. GetToken keeps its progress in a position owned by the
 * caller, so each of its rows is a sequence of calls. The number functions are compared with
 * standard streams, which supply the expected answers.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "numbers.h"
#include "tokens.h"

using namespace orthograft;

namespace {

struct TokenCase {
  std::string line;
  bool keep_empty;
  std::vector<std::string> fields;  // successive results until the line is used up
};

// Spaces before a field are dropped but those after it stay. Without keep_empty a run of tabs
// separates only once, and a field starting with // comes back empty while the next one is still
// read. A used-up line gives empty strings.
TEST(GetToken, CutsFieldsLikeTheTableSays) {
  const TokenCase cases[] = {
      {"a\tb", true, {"a", "b", ""}},
      {" a \t b", true, {"a ", "b", ""}},
      {"a\t\tb", true, {"a", "", "b"}},
      {"a\t\tb", false, {"a", "b", ""}},
      {"\t", true, {"", "", ""}},
      {"\t", false, {"", ""}},
      {"a\t", true, {"a", "", ""}},
      {"x\t//note\ty", false, {"x", "", "y"}},
      {"x\t//note\ty", true, {"x", "//note", "y"}},
      {"/\t//", false, {"/", ""}},
      {"a\tb\r", true, {"a", "b\r", ""}},
      {"   ", true, {""}},
      {"", true, {""}},
      {"  a  ", false, {"a  ", ""}},
  };
  for (const TokenCase& c : cases) {
    size_t pos = 0;
    for (size_t k = 0; k < c.fields.size(); ++k)
      EXPECT_EQ(GetToken(c.line, pos, c.keep_empty), c.fields[k])
          << "line [" << c.line << "] keep_empty " << c.keep_empty << " field " << k;
  }
}

// The position lands just past the consumed tab, here 2, or at the line's length, 3, after the
// last field.
TEST(GetToken, AdvancesThePosition) {
  size_t pos = 0;
  std::string line = "a\tb";
  GetToken(line, pos, true);
  EXPECT_EQ(pos, 2u);
  GetToken(line, pos, true);
  EXPECT_EQ(pos, 3u);
  pos = 0;
  GetToken("\t", pos, false);
  EXPECT_EQ(pos, 1u);
}

// Only spaces are skipped before looking for ; or //, so a leading tab makes the line data.
TEST(IsComment, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},       {"   ", true},  {"  ;x", true}, {"  //x", true}, {"  /x", false},
      {"\t;", false},   {"a", false},   {";", true},    {"/", false},    {"[data]", false},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(IsComment(text), expected) << "[" << text << "]";
}

TEST(ParseExtension, OneName) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"genes.txt", "", "genes.txt"},
      {"info/*", "info/", ""},
      {"a*b*c", "a", "c"},
      {"info/*.tsv", "info/", ".tsv"},
      {"", "", ""},
  };
  for (auto& [pattern, prefix, suffix] : cases) {
    // Starting from "x" shows that both outputs are overwritten, even by an empty result.
    std::string p = "x", s = "x";
    ParseExtension(pattern, p, s);
    EXPECT_EQ(p, prefix) << pattern;
    EXPECT_EQ(s, suffix) << pattern;
  }
}

// The first star ends the prefix and the last one starts the suffix; a*b*c*d leaves b*c as the
// middle.
TEST(ParseExtension, TwoNames) {
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {"scores/*_*.txt", "scores/", ".txt", "_"},
      {"scores/**.txt", "scores/", ".txt", ""},
      {"scores/*.txt", "scores/", ".txt", ""},
      {"plain", "", "plain", ""},
      {"a*b*c*d", "a", "d", "b*c"},
  };
  for (auto& [pattern, prefix, suffix, middle] : cases) {
    std::string p = "x", s = "x", m = "x";
    ParseExtension(pattern, p, s, m);
    EXPECT_EQ(p, prefix) << pattern;
    EXPECT_EQ(s, suffix) << pattern;
    EXPECT_EQ(m, middle) << pattern;
  }
}

// The number readers must agree with stream extraction, failure included.
const char* kNumberInputs[] = {
    "5",     "+5",    " 5",      "-5",   "12abc", "abc",   "",       "1e",    "1e-",   "1e5",
    "1.5e-3", ".5",   "5.",      "1.e5", ".",     "-",     "+",      "inf",   "nan",   "0x1A",
    "0x1p3", "1e999", "-1e999",  "1e-400", "2147483647", "2147483648", "-2147483648",
    "-2147483649", "99999999999999999999", "\v7", "\r7", "007", "1e+5", "1E5", "3.0e-180",
    "1..2",  "--1",   "+-1",     "1e5.5", "0.0", "-0",
};

TEST(ReadDouble, AgreesWithStreamExtraction) {
  for (const char* input : kNumberInputs) {
    std::istringstream stream(input);
    double expected = -12345;
    stream >> expected;
    double actual = -12345;
    bool ok = ReadDouble(input, actual);
    EXPECT_EQ(ok, !stream.fail()) << "[" << input << "]";
    // Values are compared only after success: a failed extraction may store its own value, such as
    // 0, where ReadDouble must keep -12345.
    if (ok) {
      EXPECT_EQ(actual, expected) << "[" << input << "]";
    } else {
      EXPECT_EQ(actual, -12345) << "a failed read leaves the value: [" << input << "]";
    }
  }
}

// Reading stops where an integer can't continue, so 1.5e-3 succeeds with 1, while 2147483648
// overflows and fails.
TEST(ReadInt, AgreesWithStreamExtraction) {
  for (const char* input : kNumberInputs) {
    std::istringstream stream(input);
    int expected = -12345;
    stream >> expected;
    int32_t actual = -12345;
    bool ok = ReadInt(input, actual);
    EXPECT_EQ(ok, !stream.fail()) << "[" << input << "]";
    if (ok) {
      EXPECT_EQ(actual, expected) << "[" << input << "]";
    }
  }
}

// A default stream prints six significant digits, so 123456789.0 must become 1.23457e+08.
TEST(FormatG, PrintsLikeAStream) {
  for (double v : {1e-10, 0.5, 10.0, -1.0, 0.0, 123456789.0, 1e-5, 2.5e8}) {
    std::ostringstream stream;
    stream << v;
    EXPECT_EQ(FormatG(v), stream.str());
  }
}

}  // namespace
