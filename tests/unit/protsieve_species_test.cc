/*
 * Checks how protein records are read from FASTA text, stored, matched for exact copies, ordered
 * and printed as status lines. Most reader tests go through ReadRecords, which flattens the
 * outcome of ReadFasta to strings, so that records and failure messages compare as one type. The
 * copy and ordering tests need no files: RecordsOf builds their records as views into storage that
 * the caller must keep alive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "protsieve_test_files.h"
#include "proteome.h"
#include "sieve.h"
#include "species_files.h"
#include "species_step.h"

using namespace protsieve;

namespace {

using Records = std::vector<std::string>;

// GCC 12 warns falsely about "P" + std::to_string(k) (-Wrestrict).
std::string Numbered(char letter, int number) {
  std::string text(1, letter);
  text += std::to_string(number);
  return text;
}

// The records read from `bytes` as "id/header_line/sequence", or the failure message.
Records ReadRecords(const std::string& bytes, std::string path = "") {
  // An empty path means `bytes` go to a new file. When a path is given, `bytes` are ignored, which
  // lets a test name a missing file or a folder.
  if (path.empty()) path = WriteTestFile(bytes);
  SpeciesProteins proteins;
  // A failure is told on the console, one line.
  testing::internal::CaptureStdout();
  const StepResult result = ReadFasta(path, proteins);
  // The capture is ended on success too, before any check: GoogleTest allows one stdout capture at
  // a time, and one left open would abort the next call.
  std::string message = testing::internal::GetCapturedStdout();
  if (!result.ok()) {
    EXPECT_EQ(result.code, kSpeciesFailed);
    EXPECT_FALSE(result.stop);
    // One line feed is removed, so a second line of output would stay in the message and fail the
    // comparison.
    if (!message.empty() && message.back() == '\n') message.pop_back();
    return {message};
  }
  EXPECT_EQ(message, "");
  Records records;
  for (const protein_record& record : proteins.records) {
    // Ordinals count kept records from 0, so a dropped header leaves no gap, while header_line
    // counts lines of the file from 1.
    EXPECT_EQ(record.ordinal, static_cast<int>(records.size()));
    records.push_back(record.protein_id + "/" + std::to_string(record.header_line) + "/" +
                      std::string(record.sequence));
  }
  return records;
}

TEST(ReadFasta, RecordsAndIdentifiers) {
  const std::pair<std::string, Records> cases[] = {
      {"", {}},
      {"\n", {"empty line 1"}},  // an empty first line is no end of file
      {">ab|X123|cd description\nMKV\n", {"ab/1/MKV"}},
      {">PROT0001 some text\nMK\nVL\n>P2\tx\nAA\n", {"PROT0001/1/MKVL", "P2/4/AA"}},
      {">\nMKV\n", {"/1/MKV"}},
      {">P1\r\nMK\r\nV\r\n", {"P1/1/MKV"}},               // CR LF reads like LF
      {">P1\rjunk\nMK\rjunk\nV\n", {"P1/1/MKV"}},         // a CR inside cuts the line
      {">P1\n\rMKV\nAA\n", {"P1/1/AA"}},                  // ...also at its start
      {"MKV\nAA\n>P1\nW\n", {"/0/MKVAA", "P1/3/W"}},       // lines before any header
      {">P1\nmkv*\n>P2\nMKV\n", {"P1/1/mkv*", "P2/3/MKV"}},  // bytes kept as they are
      {">P1\nMKV\n>P2\n", {"P1/1/MKV"}},                  // a last header alone is dropped
      {">P1\nMKV\n>\n>P2\nA\n", {"P1/1/MKV", "P2/4/A"}},    // so is an empty one anywhere
      {">P1\nMKV", {"P1/1/MKV"}},                          // no final line feed
      {">P1\nMKV\n>P2\nAA", {"P1/1/MKV", "P2/3/AA"}},
      {"MKV", {}},                   // without line feed, a record needs an identifier...
      {"MKV\n", {"/0/MKV"}},         // ...with it, it does not
      {">P1\nMKV\n\r", {"P1/1/MKV"}},                      // a last line of only a CR
      {">P1\nMK\n>P2\nMK\n", {"P1/1/MK", "P2/3/MK"}},      // copies are still records
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(ReadRecords(bytes), expected) << "[" << bytes << "]";
}

TEST(ReadFasta, Failures) {
  const std::string too_long(65536, 'A');
  // "no sequence" names the line of the header that follows the bare one, not the bare one itself.
  // The last two cases both put 65536 bytes before the line feed, the second by 65535 letters and
  // a CR.
  const std::pair<std::string, std::string> cases[] = {
      {">P1\nMKV\n\n>P2\nAA\n", "empty line 3"},
      {">P1\nMKV\n\n", "empty line 3"},            // two line feeds at the end
      {">P1\nMKV\n\r\n>P2\n", "empty line 3"},
      {">P1\n>P2\nAA\n", "no sequence at line 2"},
      {">P1\nA\n>P2\n>P3\nA\n", "no sequence at line 4"},
      {">P1\n" + too_long + "\n", "failed at line 2"},
      {">P1\n" + too_long.substr(1) + "\r\n", "failed at line 2"},
  };
  for (const auto& [bytes, message] : cases) {
    EXPECT_EQ(ReadRecords(bytes), Records{message}) << "[" << bytes.substr(0, 30) << "]";
  }
  const std::string missing = TestFolder() + "/missing.fa";
  EXPECT_EQ(ReadRecords("", missing), Records{"can't open input file " + missing});
  EXPECT_EQ(ReadRecords("", TestFolder()), Records{"can't open input file " + TestFolder()});
}

TEST(ReadFasta, GzipAndDamagedGzip) {
  std::string text;
  Records expected;
  for (int k = 0; k < 5000; ++k) {
    const std::string id = Numbered('P', k);
    text += ">" + id + " x\nMKVLAAGIVALLLAAGCS\nWWW\n";
    expected.push_back(id + "/" + std::to_string(3 * k + 1) + "/MKVLAAGIVALLLAAGCSWWW");
  }
  const std::string packed = Gzip(text);
  EXPECT_EQ(ReadRecords(packed), expected);
  // A gzip stream ends in an 8-byte trailer of checksum and length. Cutting 3 bytes leaves the
  // compressed data whole, so the text could still be unpacked, yet the read must fail.
  const std::string path = WriteTestFile(packed.substr(0, packed.size() - 3));
  EXPECT_EQ(ReadRecords("", path), Records{"can't read input file " + path + ": damaged gzip data"});
}

TEST(SequenceStore, SequencesStayPutAcrossChunks) {
  SpeciesProteins proteins;
  proteins.store.next_capacity = 8;  // force many chunks
  std::vector<std::string> expected;
  for (int k = 0; k < 200; ++k) {
    std::string sequence;
    for (int piece = 0; piece <= k % 7; ++piece) {
      // Pieces are 1 to 13 letters long and a sequence has 1 to 7 of them, so the longest, at k =
      // 90, is 91 bytes and far exceeds the starting capacity of 8. The letter changes with each
      // piece, which exposes pieces joined in the wrong order.
      std::string line(static_cast<size_t>(k % 13 + 1), static_cast<char>('A' + (k + piece) % 26));
      AppendSequence(proteins.store, line);
      sequence += line;
    }
    protein_record record;
    record.sequence = CloseSequence(proteins.store);
    proteins.records.push_back(record);
    expected.push_back(sequence);
  }
  // Compared only after all appends, so a view broken by later growth of the store would show
  // here.
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(proteins.records[k].sequence, expected[k]) << k;
}

std::vector<protein_record> RecordsOf(const std::vector<std::pair<std::string, std::string>>& pairs,
                                       std::vector<std::string>& storage) {
  storage.clear();
  // Needed for the views: short strings keep their characters inside the object, so if the vector
  // grew and moved them, earlier records would point at freed memory.
  storage.reserve(pairs.size());
  std::vector<protein_record> records;
  for (const auto& [id, sequence] : pairs) {
    storage.push_back(sequence);
    protein_record record;
    record.protein_id = id;
    record.sequence = storage.back();
    record.ordinal = static_cast<int>(records.size());
    records.push_back(record);
  }
  return records;
}

TEST(FindCopies, OnlyExactRepeatsAttachToTheFirst) {
  std::vector<std::string> storage;
  auto records = RecordsOf({{"A", "MKV"},
                             {"B", "MKV"},
                             {"C", "mkv"},     // case differs
                             {"D", "MKV*"},    // '*' differs
                             {"E", "MKV"},
                             {"F", "WW"},
                             {"G", "WW"},
                             {"H", "Q"}},
                            storage);
  const CopyCounts counts = FindCopies(records);
  // The first of a group is not counted as a copy: B, E and G make 3, MKV and WW are the 2 groups,
  // and A has the most copies, 2.
  EXPECT_EQ(counts.dup, 3);
  EXPECT_EQ(counts.grp, 2);
  EXPECT_EQ(counts.max, 2);
  EXPECT_EQ(records[0].copies, (std::vector<int>{1, 4}));
  EXPECT_EQ(records[5].copies, (std::vector<int>{6}));
  const bool copy[] = {false, true, false, false, true, false, true, false};
  for (size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(records[k].is_copy, copy[k]) << records[k].protein_id;
    if (k != 0 && k != 5) {
      EXPECT_TRUE(records[k].copies.empty()) << records[k].protein_id;
    }
  }
}

TEST(FindCopies, ManyDistinctAndRepeatedSequences) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Each of the 1000 sequences occurs three times, giving 3000 - 1000 = 2000 copies. S7 is at 7,
  // 1007 and 2007, and the first keeps the other two in ascending order.
  for (int k = 0; k < 3000; ++k) pairs.push_back({Numbered('P', k), Numbered('S', k % 1000)});
  std::vector<std::string> storage;
  auto records = RecordsOf(pairs, storage);
  const CopyCounts counts = FindCopies(records);
  EXPECT_EQ(counts.dup, 2000);
  EXPECT_EQ(counts.grp, 1000);
  EXPECT_EQ(counts.max, 2);
  EXPECT_EQ(records[7].copies, (std::vector<int>{1007, 2007}));
}

TEST(OrderProteins, EveryOrdering) {
  std::vector<std::string> storage;
  const auto records = RecordsOf({{"b2", "MKV"},
                                   {"B1", "AAAA"},
                                   {"a1", "MKA"},
                                   {"a0", "MKV"},
                                   {"c", "W"},
                                   {"b", "MKV"}},
                                  storage);
  auto ids = [&](int ordering) {
    std::string text;
    // OrderProteins returns positions and leaves the records where they are.
    for (int at : OrderProteins(records, ordering)) text += records[static_cast<size_t>(at)].protein_id + " ";
    return text;
  };
  EXPECT_EQ(ids(0), "b2 B1 a1 a0 c b ");
  EXPECT_EQ(ids(2), "B1 a0 a1 b b2 c ");  // byte order, a prefix first
  // Equal lengths: the smaller sequence first, equal sequences by identifier.
  EXPECT_EQ(ids(-1), "B1 a1 a0 b b2 c ");
  // Shortest first, but ties run the same way as for -1: a1 has the smaller sequence MKA, then a0,
  // b and b2 share MKV. Reversing the -1 result would therefore be wrong.
  EXPECT_EQ(ids(1), "c a1 a0 b b2 B1 ");
  // Values without an ordering of their own, here 5 and -2, act as 1.
  EXPECT_EQ(ids(5), ids(1));
  EXPECT_EQ(ids(-2), ids(1));
}

TEST(CompareProteins, IsAStrictOrder) {
  std::vector<std::string> storage;
  // The first two records differ only in ordinal, so neither may come before the other; sorting
  // needs that for equal elements. The byte 0xff is 255 unsigned but -1 as a signed char, which
  // would put it before 'A'.
  const auto records = RecordsOf({{"x", "MKV"}, {"x", "MKV"}, {"y", "\xff"}, {"z", "A"}}, storage);
  for (int ordering : {-1, 1, 2}) {
    EXPECT_FALSE(compare_proteins(records[0], records[1], ordering)) << ordering;
    EXPECT_FALSE(compare_proteins(records[1], records[0], ordering)) << ordering;
  }
  // Bytes compare as unsigned values.
  EXPECT_TRUE(compare_proteins(records[3], records[2], 1));
}

TEST(StatusLine, ColumnsAndMasks) {
  EXPECT_EQ(StatusMask(" . . ", 1), ".....");
  EXPECT_EQ(StatusMask(" . . ", 0), " . . ");
  protein_record record;
  const std::string residues(250, 'A');
  record.sequence = residues;
  record.header_line = 12;
  record.ordinal = 3;
  std::string line;
  AppendStatusLine(line, record, " . . ");
  // Fields are 7, 6 and 5 wide with a space between them, and another space precedes the mask,
  // which here starts with its own blank.
  EXPECT_EQ(line, "     12      3   250  . . \n");
  const std::string long_residues(123456, 'A');
  record.sequence = long_residues;
  record.header_line = 12345678;
  record.ordinal = 1234567;
  // AppendStatusLine adds to the string, so the first line has to be removed.
  line.clear();
  AppendStatusLine(line, record, ".");
  EXPECT_EQ(line, "12345678 1234567 123456 .\n");  // wider numbers are written whole
}

TEST(Fields, RightAndLeftAligned) {
  std::string text;
  AppendRight(text, 7, 3);
  AppendRight(text, -12, 2);
  AppendRight(text, 1234, 2);
  AppendLeft(text, 15, 5);
  AppendLeft(text, 123456, 2);
  AppendLeft(text, "ab...", 8);
  // The literal is split where padding ends. The minus sign takes up width, so -12 overflows 2
  // and, like 1234, is written whole, with nothing separating the two.
  EXPECT_EQ(text, "  7-121234" "15   " "123456" "ab...   ");
}

}  // namespace
