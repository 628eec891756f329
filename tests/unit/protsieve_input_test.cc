#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input.h"
#include "protsieve_test_files.h"

using namespace protsieve;

namespace {

// Every read of the file, as "L:text" (line), "E:text" (end), "T" (too long) or
// "F:reason" (failed), up to the first that is not a line.
std::vector<std::string> reads_of(const std::string& bytes) {
  line_reader reader;
  std::vector<std::string> reads;
  if (!open_lines(reader, write_test_file(bytes))) return {"cannot open"};
  for (;;) {
    std::string_view text;
    line_status status = read_line(reader, text);
    if (status == line_status::line) {
      reads.push_back("L:" + std::string(text));
      continue;
    }
    if (status == line_status::last) reads.push_back("E:" + std::string(text));
    if (status == line_status::too_long) reads.push_back("T");
    if (status == line_status::failed) reads.push_back(std::string("F:") + failure_text(reader));
    break;
  }
  close_lines(reader);
  return reads;
}

using Reads = std::vector<std::string>;

TEST(ReadLine, SplitsLikeGetlineIntoALineBuffer) {
  const std::string max(max_line_bytes, 'x');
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
    EXPECT_EQ(reads_of(bytes), expected) << "input of " << bytes.size() << " bytes: [" << bytes.substr(0, 20) << "]";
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
  EXPECT_EQ(reads_of(bytes), expected);
  EXPECT_EQ(reads_of(gzip(bytes)), expected);
}

TEST(ReadLine, GzipReadsAsItsText) {
  const std::string text = "h\n>P1\r\nMKV\n";
  const Reads expected = {"L:h", "L:>P1", "L:MKV", "E:"};
  EXPECT_EQ(reads_of(gzip(text)), expected);
  // Concatenated members are one text, as gzip itself reads them.
  EXPECT_EQ(reads_of(gzip("h\n>P1\r\nM") + gzip("KV\n")), expected);
  EXPECT_EQ(reads_of(gzip("")), (Reads{"E:"}));
  // Only the first two bytes decide: a plain file that starts with them stays plain.
  EXPECT_EQ(reads_of("\x1f\n"), (Reads{"L:\x1f", "E:"}));
}

TEST(ReadLine, DamagedGzipIsAFailureNeverAShortText) {
  std::string text;
  for (int k = 0; k < 20000; ++k) text += ">P" + std::to_string(k) + "\nMKVLAAGIVALLLAAGCS\n";
  const std::string packed = gzip(text);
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
    const Reads reads = reads_of(bytes);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back(), "F:damaged gzip data") << "damaged file of " << bytes.size() << " bytes";
  }
}

TEST(OpenLines, MissingFilesAndFoldersCannotBeOpened) {
  line_reader reader;
  EXPECT_FALSE(open_lines(reader, test_folder() + "/no such file"));
  EXPECT_FALSE(open_lines(reader, test_folder()));
  EXPECT_TRUE(open_lines(reader, write_test_file("x\n")));
  close_lines(reader);
}

TEST(OpenLines, KnowsThePlainSizeOnly) {
  line_reader reader;
  ASSERT_TRUE(open_lines(reader, write_test_file("abcdef\n")));
  EXPECT_EQ(reader.size_hint, 7);
  close_lines(reader);
  ASSERT_TRUE(open_lines(reader, write_test_file(gzip("abcdef\n"))));
  EXPECT_EQ(reader.size_hint, -1);
  close_lines(reader);
}

}  // namespace
