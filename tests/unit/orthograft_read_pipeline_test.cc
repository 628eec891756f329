// Lines read ahead in blocks, split once, prefetched before their turn, and
// the two reading stages built on them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fileio_test_files.h"
#include "files.h"
#include "read_ahead.h"
#include "read_pipeline.h"
#include "tokens.h"

using namespace orthograft;

namespace {

// "k\tfield" lines numbered from 0.
std::string NumberedLines(size_t count, bool last_line_feed) {
  std::string text;
  for (size_t k = 0; k < count; ++k) text += std::to_string(k) + "\tf" + std::to_string(k) + "\n";
  if (!last_line_feed && !text.empty()) text.pop_back();
  return text;
}

struct TwoFields {
  std::string_view first, second;
};

TwoFields SplitTwo(std::string_view line) {
  size_t pos = 0;
  TwoFields fields;
  fields.first = GetTokenView(line, pos, true);
  fields.second = GetTokenView(line, pos, true);
  return fields;
}

// Every line comes back whole, in order, with its own fields, and is
// prefetched once, before it is returned: across block ends, with and
// without a final line feed.
TEST(ReadAhead, EveryLineComesWithItsFieldsAfterItsPrefetch) {
  const std::string folder = FreshFolder("read_ahead");
  const struct {
    size_t lines;
    bool last_line_feed;
  } cases[] = {{0, true}, {1, true}, {1, false}, {31, true}, {63, true}, {64, true}, {64, false},
               {65, true}, {128, true}, {129, false}, {1000, true}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.lines) + (c.last_line_feed ? " lines" : " lines, no final line feed");
    const std::string path = folder + "/lines";
    const std::string text = NumberedLines(c.lines, c.last_line_feed);
    WriteFile(path, text);
    LineReader reader;
    ASSERT_TRUE(OpenReader(reader, path)) << name;
    AheadLines<TwoFields> ahead;
    std::vector<std::string> prefetched, returned;
    LineStatus status;
    do {
      status = NextAhead(reader, ahead, SplitTwo,
                         [&](const TwoFields& f) { prefetched.push_back(std::string(f.first) + "|" + std::string(f.second)); });
      ASSERT_NE(status, LineStatus::kError) << name;
      const TwoFields expected = SplitTwo(ahead.line);
      ASSERT_EQ(ahead.fields->first, expected.first) << name;
      ASSERT_EQ(ahead.fields->second, expected.second) << name;
      if (status == LineStatus::kLast && ahead.line.empty()) break;
      const std::string seen = std::string(ahead.fields->first) + "|" + std::string(ahead.fields->second);
      ASSERT_LT(returned.size(), prefetched.size()) << name << ": " << seen << " not prefetched before its turn";
      ASSERT_EQ(prefetched[returned.size()], seen) << name;
      returned.push_back(seen);
    } while (status == LineStatus::kLine);
    CloseReader(reader);
    ASSERT_EQ(returned.size(), c.lines) << name;
    for (size_t k = 0; k < c.lines; ++k)
      ASSERT_EQ(returned[k], std::to_string(k) + "|f" + std::to_string(k)) << name;
    // The empty text after a final line feed is split and may be prefetched, never returned as a line.
    ASSERT_LE(prefetched.size(), c.lines + 1) << name;
  }
}

struct Numbered {
  long long value;
  long long line_number;
};

// Reads `path` in stages, passing over lines whose number is odd; the
// records applied, in order, as "value@line".
bool ReadEven(const std::string& path, std::vector<std::string>& applied) {
  LineReader reader;
  if (!OpenReader(reader, path)) return false;
  const bool ok = ReadInStages<Numbered>(
      reader, SplitTwo, [](const TwoFields&) {},
      [](const TwoFields& f, long long line_number, Numbered& out) {
        const long long value = std::stoll(std::string(f.first));
        if (value % 2) return false;
        out = {value, line_number};
        return true;
      },
      [](const Numbered&) { return LinkLookup{nullptr, 0, nullptr}; },
      [&](const Numbered& r) { applied.push_back(std::to_string(r.value) + "@" + std::to_string(r.line_number)); });
  CloseReader(reader);
  return ok;
}

// Records reach the applying stage in file order with their line numbers,
// over several batches; a read error makes the result false after the
// records read before it are applied.
TEST(ReadInStages, AppliesEveryRecordInOrderAndReportsAReadError) {
  const std::string folder = FreshFolder("read_stages");
  const size_t lines = 3 * kPipelineBatch + 5;
  WriteFile(folder + "/plain", NumberedLines(lines, false));
  std::vector<std::string> applied;
  ASSERT_TRUE(ReadEven(folder + "/plain", applied));
  ASSERT_EQ(applied.size(), (lines + 1) / 2);
  for (size_t k = 0; k < applied.size(); ++k)
    ASSERT_EQ(applied[k], std::to_string(2 * k) + "@" + std::to_string(2 * k + 1));

  // A gzip stream cut short: its start decompresses, then reading fails.
  const std::string gzip = Gzip(NumberedLines(lines, true));
  WriteFile(folder + "/cut.gz", gzip.substr(0, gzip.size() / 2));
  applied.clear();
  EXPECT_FALSE(ReadEven(folder + "/cut.gz", applied));
  EXPECT_GT(applied.size(), 0u);
  for (size_t k = 0; k < applied.size(); ++k)
    ASSERT_EQ(applied[k], std::to_string(2 * k) + "@" + std::to_string(2 * k + 1));
}

}  // namespace
