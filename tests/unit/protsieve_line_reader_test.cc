#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_reader.h"
#include "protsieve_test_files.h"

using namespace protsieve;

namespace {

// Every read of the file, as "L:text" (line), "E:text" (end), "T" (too long) or
// "F:reason" (failed), up to the first that is not a line.
std::vector<std::string> ReadsOf(const std::string& bytes) {
  LineReader reader;
  std::vector<std::string> reads;
  if (!OpenLines(reader, WriteTestFile(bytes))) return {"cannot open"};
  for (;;) {
    std::string_view text;
    LineStatus status = ReadLine(reader, text);
    if (status == LineStatus::kLine) {
      reads.push_back("L:" + std::string(text));
      continue;
    }
    if (status == LineStatus::kLast) reads.push_back("E:" + std::string(text));
    if (status == LineStatus::kTooLong) reads.push_back("T");
    if (status == LineStatus::kFailed) reads.push_back(std::string("F:") + FailureText(reader));
    break;
  }
  CloseLines(reader);
  return reads;
}

using Reads = std::vector<std::string>;

TEST(ReadLine, SplitsLikeGetlineIntoALineBuffer) {
  const std::string max(kMaxLineBytes, 'x');
  const std::pair<std::string, Reads> cases[] = {
      {"", {"E:"}},
      {"a", {"E:a"}},
      {"a\n", {"L:a", "E:"}},
      {"a\nb", {"L:a", "E:b"}},
      {"a\n\nb\n\n", {"L:a", "L:", "L:b", "L:", "E:"}},
      {"a\r\nb\r\n", {"L:a", "L:b", "E:"}},
      {"a\r\r\n", {"L:a\r", "E:"}},            // one carriage return goes
      {"a\rb\n", {"L:a\rb", "E:"}},            // only a trailing one
      {"\r", {"E:"}},
      {std::string("ab\0cd\nx", 7), {"L:ab", "E:x"}},     // NUL ends the text
      {std::string("ab\r\0cd\n", 7), {"L:ab", "E:"}},     // then the CR before it goes
      {std::string("\0\n", 2), {"L:", "E:"}},
      {max + "\n", {"L:" + max, "E:"}},        // exactly the limit is fine
      {max, {"E:" + max}},
      {max + "\r\n", {"T"}},                   // the CR counts before it is removed
      {max + "y", {"T"}},
      {"a\n" + max + "yy\nb\n", {"L:a", "T"}},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(ReadsOf(bytes), expected) << "input of " << bytes.size() << " bytes: [" << bytes.substr(0, 20) << "]";
  }
}

TEST(ReadLine, LinesAcrossManyRefills) {
  // Long enough to cross the buffer many times, with lines of every length
  // near the limit.
  std::string bytes;
  Reads expected;
  for (size_t length : {1, 65534, 65535, 3, 0, 65535, 100000 % 65536, 65535, 65535, 7}) {
    std::string line(length, static_cast<char>('a' + expected.size() % 26));
    bytes += line + "\n";
    expected.push_back("L:" + line);
  }
  expected.push_back("E:");
  EXPECT_EQ(ReadsOf(bytes), expected);
  EXPECT_EQ(ReadsOf(Gzip(bytes)), expected);
}

TEST(ReadLine, GzipReadsAsItsText) {
  const std::string text = "h\n>P1\r\nMKV\n";
  const Reads expected = {"L:h", "L:>P1", "L:MKV", "E:"};
  EXPECT_EQ(ReadsOf(Gzip(text)), expected);
  // Concatenated members are one text, as Gzip itself reads them.
  EXPECT_EQ(ReadsOf(Gzip("h\n>P1\r\nM") + Gzip("KV\n")), expected);
  EXPECT_EQ(ReadsOf(Gzip("")), (Reads{"E:"}));
  // Only the first two bytes decide: a plain file that starts with them stays plain.
  EXPECT_EQ(ReadsOf("\x1f\n"), (Reads{"L:\x1f", "E:"}));
}

TEST(ReadLine, DamagedGzipIsAFailureNeverAShortText) {
  std::string text;
  for (int k = 0; k < 20000; ++k) text += ">P" + std::to_string(k) + "\nMKVLAAGIVALLLAAGCS\n";
  const std::string packed = Gzip(text);
  std::string flipped = packed;
  flipped[packed.size() / 2] ^= 0x55;
  std::string bad_crc = packed;
  bad_crc[packed.size() - 6] ^= 1;
  const std::string damaged[] = {
      packed.substr(0, packed.size() / 2),  // cut in the middle
      packed.substr(0, packed.size() - 4),  // cut in the trailer
      packed.substr(0, 2),                  // the magic bytes alone
      flipped,
      bad_crc,
      packed + "garbage",  // what follows a member must be a member
  };
  for (const std::string& bytes : damaged) {
    const Reads reads = ReadsOf(bytes);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back(), "F:damaged gzip data") << "damaged file of " << bytes.size() << " bytes";
  }
}

TEST(OpenLines, MissingFilesAndFoldersCannotBeOpened) {
  LineReader reader;
  EXPECT_FALSE(OpenLines(reader, TestFolder() + "/no such file"));
  EXPECT_FALSE(OpenLines(reader, TestFolder()));
  EXPECT_TRUE(OpenLines(reader, WriteTestFile("x\n")));
  CloseLines(reader);
}

TEST(OpenLines, KnowsThePlainSizeOnly) {
  LineReader reader;
  ASSERT_TRUE(OpenLines(reader, WriteTestFile("abcdef\n")));
  EXPECT_EQ(reader.size_hint, 7);
  CloseLines(reader);
  ASSERT_TRUE(OpenLines(reader, WriteTestFile(Gzip("abcdef\n"))));
  EXPECT_EQ(reader.size_hint, -1);
  CloseLines(reader);
}

}  // namespace
