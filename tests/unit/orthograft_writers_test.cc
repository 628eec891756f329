#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gene_matrix.h"
#include "orthograft_link_fixture.h"
#include "collection.h"
#include "options.h"
#include "target_table.h"
#include "writers.h"

using namespace orthograft;

namespace {

using fixture::Link;
using fixture::Links;
using fixture::NewGene;
using fixture::Pair;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Folders made by the tests, removed when the test program ends.
struct TempFolders {
  std::vector<std::string> paths;
  ~TempFolders() {
    for (const std::string& path : paths) std::filesystem::remove_all(path);
  }
} temp_folders;

std::string TempFolder() {
  char pattern[] = "/tmp/orthograft_writers.XXXXXX";
  const char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  if (!made) return "/nonexistent-folder/";
  temp_folders.paths.push_back(made);
  return std::string(made) + "/";
}

struct Captured {
  bool ok;
  std::string out;
};

template <typename F>
Captured Capture(F call) {
  testing::internal::CaptureStdout();
  bool ok = call();
  return {ok, testing::internal::GetCapturedStdout()};
}

const std::string kParaTitle = "\nWriting paralogs to ";

// A source species of genes A, B, C, D (and more when asked), with links
// among them as given; every gene has its self record.
std::vector<Gene*> SourceGenes(int count) {
  fixture::Collection({"frog", "human"});
  std::vector<Gene*> genes;
  for (int i = 0; i < count; ++i) genes.push_back(NewGene(0, std::string(1, static_cast<char>('A' + i))));
  fixture::Seal();
  for (Gene* g : genes) Link(g, g, 0.0, 100);
  return genes;
}

TEST(WriteParalogs, GroupGrowsThroughEveryMember) {
  // A-B, A-C, B-C, C-D: D is reached only through C, the last member to join.
  std::vector<Gene*> g = SourceGenes(4);
  Pair(g[0], g[1], 1e-20, 90);
  Pair(g[0], g[2], 1e-20, 90);
  Pair(g[1], g[2], 1e-20, 90);
  Pair(g[2], g[3], 1e-20, 90);
  options.para_folder = TempFolder();
  Captured c = Capture(WriteParalogs);
  ASSERT_TRUE(c.ok);
  const std::string path = options.para_folder + "frog";
  EXPECT_EQ(ReadFile(path),
            "A\tB\nB\tA\nA\tC\nC\tA\nA\tD\nD\tA\nB\tC\nC\tB\nB\tD\nD\tB\nC\tD\nD\tC\n");
  // Four accepted links gain a link with score 100 each way; the two pairs
  // without a direct link gain two; nothing was above eval to revert.
  EXPECT_EQ(c.out, kParaTitle + path + " ...         " +
                       "\b\b\b\b\b\b\b\b\b        0" + "\b\b\b\b\b\b\b\b\b        4 [12]\n" +
                       "Paralogous pairs reverted: 0, inserted: 12\n"
                       "You should sort this file before use!\n");
  // D's restored links come in group order: A, B, C.
  std::vector<Homolog> d = Links(g[3], 0);
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[2].gene(), g[0]);
  EXPECT_EQ(d[3].gene(), g[1]);
  EXPECT_EQ(d[4].gene(), g[2]);
  EXPECT_EQ(d[4].evalue, 1e-10);
  EXPECT_EQ(d[4].score, 100);
}

TEST(WriteParalogs, RejectedLinksAreRevertedAndFirstGeneWrites) {
  // A-B and A-C accepted, B-C rejected by the pass: all three pairs are
  // written from A; B-C is reverted each way, the others get new links.
  std::vector<Gene*> g = SourceGenes(3);
  Pair(g[0], g[1], 1e-20, 90);
  Pair(g[0], g[2], 1e-20, 90);
  Pair(g[1], g[2], 1e10, 90);
  options.para_folder = TempFolder();
  options.para_ext = ".para";
  Captured c = Capture(WriteParalogs);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(ReadFile(options.para_folder + "frog.para"), "A\tB\nB\tA\nA\tC\nC\tA\nB\tC\nC\tB\n");
  EXPECT_NE(c.out.find("        3 [6]\nParalogous pairs reverted: 2, inserted: 4\n"), std::string::npos)
      << c.out;
  EXPECT_EQ(Links(g[1], 0)[2].evalue, 1e-10);
  EXPECT_EQ(Links(g[2], 0)[2].evalue, 1e-10);
  EXPECT_EQ(Links(g[1], 0).size(), 4u);  // self, A, C (reverted), A (inserted)
}

TEST(WriteParalogs, NothingAcceptedGivesAnEmptyTable) {
  std::vector<Gene*> g = SourceGenes(12);
  Pair(g[0], g[1], 1e10, 90);
  Link(g[2], g[3], 5e-9, 1);  // within 50 x eval: grouped, although not accepted
  options.para_folder = TempFolder();
  // An earlier table is replaced, not appended to.
  { std::ofstream(options.para_folder + "frog") << "old\trow\n"; }
  Captured c = Capture(WriteParalogs);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(ReadFile(options.para_folder + "frog"), "C\tD\nD\tC\n");
  // Gene index 2 is not a multiple of 10: no progress for that group.
  EXPECT_EQ(c.out, kParaTitle + options.para_folder + "frog ...         " +
                       "\b\b\b\b\b\b\b\b\b        2 [2]\n" +
                       "Paralogous pairs reverted: 1, inserted: 1\n"
                       "You should sort this file before use!\n");
  for (Gene* gene : g) gene->homologs.clear();
  c = Capture(WriteParalogs);
  EXPECT_EQ(ReadFile(options.para_folder + "frog"), "");
  EXPECT_NE(c.out.find("        0 [0]\nParalogous pairs reverted: 0, inserted: 0\n"), std::string::npos);
}

TEST(WriteParalogs, OpenAndWriteFailures) {
  std::vector<Gene*> g = SourceGenes(2);
  Pair(g[0], g[1], 1e-20, 90);
  options.para_folder = "/nonexistent-folder/";
  Captured c = Capture(WriteParalogs);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.out, kParaTitle + "/nonexistent-folder/frog ...         Can't open /nonexistent-folder/frog\n");
  options.para_folder = "/dev/";
  options.source_name = collection.species[collection.source].name = "full";
  c = Capture(WriteParalogs);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.out, kParaTitle + "/dev/full ...         \b\b\b\b\b\b\b\b\b        0Can't write to /dev/full\n");
}

// Target genes X (known: it has a link from the target's tables), Y (only
// links to source genes and its extra list: added) and Z (a rejected link).
void OrthologCollection() {
  fixture::Collection({"frog", "human", "mouse"});
  Gene* a = NewGene(0, "a");
  Gene* b = NewGene(0, "b");
  Gene* x = NewGene(1, "X");
  Gene* y = NewGene(1, "Y");
  Gene* z = NewGene(1, "Z");
  Gene* m = NewGene(2, "m");
  fixture::Seal();
  Pair(x, m, 0.0, 134217727);
  Link(x, a, 1e-20, 5);
  Link(x, b, 1e-10, 5);
  Link(y, y, 0.0, 5, collection.n_species);
  Link(y, b, 0.0, 5);
  Link(z, a, 1e10, 5);
}

TEST(WriteOrthologs, AppendsOneBlockAfterTheTable) {
  const struct {
    const char* table;
    bool ends_open;
    const char* expected;
  } cases[] = {
      {"X\tm\n", false, "X\tm\n"},
      {"X\tm", true, "X\tm\n"},  // a line feed keeps the old last row whole
      {"", false, ""},
  };
  for (const auto& k : cases) {
    OrthologCollection();
    options.orth_folder = TempFolder();
    options.orth_ext = ".orth";
    const std::string path = options.orth_folder + "human.orth";
    { std::ofstream(path) << k.table; }
    target_table.SetEnd(false, k.ends_open);
    Captured c = Capture(WriteOrthologs);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(ReadFile(path), std::string(k.expected) + "human gene\tfrog gene\nX\ta\nX\tb\nY\tb\n")
        << "table [" << k.table << "]";
    EXPECT_EQ(c.out, "\nWriting orthologs to " + path + " ...         " +
                         "\b\b\b\b\b\b\b\b\b        0" + "\b\b\b\b\b\b\b\b\b        2 [3]\n" +
                         "Orthologs in human modified: 1 [2], added: 1 [1]\n"
                         "You should sort this file before use!\n");
  }
}

TEST(WriteOrthologs, SeparateFileReplacesAndLeavesTheTable) {
  OrthologCollection();
  options.orth_folder = TempFolder();
  options.added_file = "added.txt";
  { std::ofstream(options.orth_folder + "added.txt") << "old\n"; }
  target_table.SetEnd(false, true);  // concerns the table only
  Captured c = Capture(WriteOrthologs);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(ReadFile(options.orth_folder + "added.txt"), "human gene\tfrog gene\nX\ta\nX\tb\nY\tb\n");
  EXPECT_EQ(access((options.orth_folder + "human").c_str(), F_OK), -1);
}

TEST(WriteOrthologs, OpenAndWriteFailures) {
  OrthologCollection();
  options.orth_folder = "/nonexistent-folder/";
  Captured c = Capture(WriteOrthologs);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.out, "Can't write to /nonexistent-folder/human\n");
  options.orth_folder = "/dev/";
  options.added_file = "full";
  c = Capture(WriteOrthologs);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.out, "\nWriting orthologs to /dev/full ...         \b\b\b\b\b\b\b\b\b        0Can't write to /dev/full\n");
}

TEST(AppendEvalue, FormatsLikePrintf) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},      {0.001, "0.001"},       {0.0009, "9.000e-04"}, {1e-180, "1.000e-180"},
      {0.5, "0.500"},    {12, "12.000"},         {0.0000123, "1.230e-05"}, {0.0015, "0.002"},
      {1e-5, "1.000e-05"}, {123456789.0, "123456789.000"}, {5e-324, "4.941e-324"},
  };
  for (const auto& c : cases) {
    std::string text;
    AppendEvalue(text, c.value);
    EXPECT_EQ(text, c.text) << c.value;
  }
  // Halfway cases and values next to the switch agree with printf, and so do
  // random values across the whole range.
  const double tricky[] = {0.0625, 0.0125, 0.0005, 9.9995e-4, 0.00099999999, 999.9995,
                           std::nextafter(0.001, 0.0), 2.5e-7, 1.0625e-3, 8.125};
  for (double value : tricky) {
    char expected[64];
    std::snprintf(expected, sizeof expected, value >= 0.001 ? "%.3f" : "%.3e", value);
    std::string text;
    AppendEvalue(text, value);
    EXPECT_EQ(text, expected) << value;
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    double value = std::ldexp(static_cast<double>(random() >> 11) / 9007199254740992.0,
                              static_cast<int>(random() % 80) - 70);
    char expected[64];
    std::snprintf(expected, sizeof expected, value >= 0.001 ? "%.3f" : "%.3e", value);
    std::string text;
    AppendEvalue(text, value);
    if (value != 0) {
      ASSERT_EQ(text, expected) << value;
    }
  }
}

// The gene matrices of a source gene with links scored 5, 9 and 7, one of
// them from a table, and of the target against itself (its extra list).
void MatrixCollection() {
  fixture::Collection({"frog", "human"});
  Gene* a = NewGene(0, "a");
  Gene* b = NewGene(0, "b");
  Gene* x = NewGene(1, "X");
  Gene* y = NewGene(1, "Y");
  fixture::Seal();
  Link(a, x, 1e-5, 5);
  Link(a, y, 0.0, 134217727);
  Link(a, x, 0.5, 7);
  Link(x, x, 0.0, 40, collection.n_species);
  Link(x, y, 0.0009, 9, collection.n_species);
  Link(x, y, 0.0, 134217727);  // the target's paralog table: not in its matrix
  (void)b;
}

TEST(WriteGeneMatrix, SortedAndUnsorted) {
  const struct {
    bool unsorted;
    const char* source_target;
  } cases[] = {
      {true, "a\tX\t5\t1.000e-05\na\tY\t134217727\t0.0\na\tX\t7\t0.500\n"},
      {false, "a\tY\t134217727\t0.0\na\tX\t7\t0.500\na\tX\t5\t1.000e-05\n"},
  };
  for (const auto& k : cases) {
    MatrixCollection();
    options.unsorted_matrix = k.unsorted;
    options.matrix_folder = TempFolder();
    options.matrix_sep = "_";
    options.matrix_ext = ".gm";
    Captured c = Capture([] { return WriteGeneMatrix(0, 1); });
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(ReadFile(options.matrix_folder + "frog_human.gm"), k.source_target);
    EXPECT_EQ(c.out, "\b\b\b\b\b\b\b\b\b        0\b\b\b\b\b\b\b\b\b        3");
    // The lists written stay in the order written, for the later stages.
    EXPECT_EQ(Links(collection.species[0].genes[0], 1)[0].score, k.unsorted ? 5 : 134217727);
    c = Capture([] { return WriteGeneMatrix(1, 1); });
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(ReadFile(options.matrix_folder + "human_human.gm"), "X\tX\t40\t0.0\nX\tY\t9\t9.000e-04\n");
    c = Capture([] { return WriteGeneMatrix(0, 0); });
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(ReadFile(options.matrix_folder + "frog_frog.gm"), "");
    EXPECT_EQ(c.out, "\b\b\b\b\b\b\b\b\b        0");
  }
}

TEST(WriteGeneMatrix, OpenAndWriteFailures) {
  MatrixCollection();
  options.matrix_folder = "/nonexistent-folder/";
  Captured c = Capture([] { return WriteGeneMatrix(0, 1); });
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.out, "Can't create /nonexistent-folder/froghuman\n");
  options.matrix_folder = "/dev/";
  collection.species[0].name = "full";
  collection.species[1].name = "";
  c = Capture([] { return WriteGeneMatrix(0, 1); });
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.out, "\b\b\b\b\b\b\b\b\b        0\b\b\b\b\b\b\b\b\b        3Can't write to /dev/full\n");
}

}  // namespace
