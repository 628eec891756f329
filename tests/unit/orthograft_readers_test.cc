#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "collection.h"
#include "console.h"
#include "options.h"
#include "readers.h"
#include "target_table.h"

using namespace orthograft;

namespace {

// A collection of species s0, s1, s2 (target s0) in a temporary folder: gene
// info files s0.info ..., tables s0.orth / s0.para, matrices a-b.score.
class Readers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "orthograft_readers_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
    Configure();
  }

  // A fresh run state for the collection of this folder.
  void Configure() {
    options = Options();
    collection = Collection();
    target_table = TargetTable();
    options.info_folder = options.orth_folder = options.para_folder = options.score_folder = dir_;
    options.info_ext = ".info";
    options.orth_ext = ".orth";
    options.para_ext = ".para";
    options.score_sep = "-";
    options.score_ext = ".score";
    options.fields = {"protein", "gene"};
    for (const char* name : {"s0", "s1", "s2"}) collection.species.emplace_back().name = name;
    collection.n_species = 3;
    collection.target = 0;
    collection.source = 2;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + name, std::ios::binary) << text;
  }

  // Reads the gene info files (all with the header "gene TAB protein").
  void ReadGenes(const std::string& s0, const std::string& s1, const std::string& s2) {
    const std::string* bodies[] = {&s0, &s1, &s2};
    for (int k = 0; k < 3; ++k) {
      Write(collection.species[k].name + ".info", "gene\tprotein\n" + *bodies[k]);
      ASSERT_TRUE(ReadGeneInfo(k));
    }
  }

  std::string dir_;
};

Gene* Id(const std::string& id) { return FindIdentifier(collection.proteins, id); }

// The links of a gene to one species as "partner:evalue:score ...".
std::string Links(const std::string& id, int species) {
  const HomologList* list = FindHomologs(*Id(id), species);
  std::string text;
  if (!list) return text;
  for (const Homolog& h : *list) {
    char number[64];
    std::snprintf(number, sizeof number, "%g", h.evalue);
    if (!text.empty()) text += ' ';
    text.append(h.gene()->id).append(":").append(number).append(":").append(std::to_string(h.score));
  }
  return text;
}

TEST_F(Readers, GeneInfoFillsTheSpeciesAndTheIdentifierMap) {
  Write("s1.info",
        "x\tprotein\tgene\t\tprotein\n"  // the header ends at its empty field
        "1\tpB1\tgB\n"
        "2\tpA1\tgA\n"
        "3\tpA2\tgA\n"
        "4\t\tgC\n"       // no protein: nothing
        "5\tpZ\n"         // no gene: counted protein, no gene
        "6\tpA1\tgB\n"    // duplicate protein
        "7\tgB\tgB\n"     // protein equal to a gene identifier
        "8\tgD\tgD\n"     // the same on the line that creates the gene
        "9\tpE\tgS0\n");  // a gene identifier that another species holds
  Write("s0.info", "gene\tprotein\ngS0\tpS0\n");
  Write("s2.info", "gene\tprotein\n");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(ReadGeneInfo(0));
  ASSERT_TRUE(ReadGeneInfo(1));
  ASSERT_TRUE(ReadGeneInfo(2));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Lines read: 3  genes: 1  proteins: 1\n"
            "Duplicate protein pA1 in line 7\n"
            "Duplicate protein gB in line 8\n"
            "Duplicate protein gD in line 9\n"
            "Lines read: 11  genes: 4  proteins: 8\n"
            "Lines read: 2  genes: 0  proteins: 0\n");

  const Species& s1 = collection.species[1];
  EXPECT_EQ(s1.columns, (std::vector<std::string>{"x", "protein", "gene"}));
  EXPECT_EQ(s1.column_field, (std::vector<int32_t>{-1, 0, 1}));
  EXPECT_EQ(s1.field_column, (std::vector<int32_t>{1, 2}));
  std::vector<std::string> ids;
  for (const Gene* g : s1.genes) ids.emplace_back(g->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"gA", "gB", "gD", "gS0"}));

  const std::pair<const char*, const char*> map[] = {
      {"gS0", "gS0"}, {"pS0", "gS0"}, {"gA", "gA"}, {"pA1", "gA"}, {"pA2", "gA"}, {"gB", "gB"},
      {"pB1", "gB"},  {"gD", "gD"},   {"pE", "gS0"}};
  for (auto [id, gene] : map) {
    ASSERT_NE(Id(id), nullptr) << id;
    EXPECT_EQ(Id(id)->id, gene) << id;
  }
  // The first gene entered for an identifier keeps it.
  EXPECT_EQ(Id("gS0")->species_index, 0);
  EXPECT_EQ(Id("pE")->species_index, 1);
  EXPECT_EQ(Id("pZ"), nullptr);
  EXPECT_EQ(Id("gC"), nullptr);
  EXPECT_EQ(collection.proteins.count, 9u);
}

TEST_F(Readers, GeneInfoUsesTheLaterOfTwoColumnsWithTheSameName) {
  Write("s0.info", "protein\tgene\tgene\nP\tG1\tG2\n");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(ReadGeneInfo(0));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(collection.species[0].column_field, (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(Id("P")->id, "G2");
}

TEST_F(Readers, TablesLinkEveryNewPairOnceInBothDirections) {
  ::testing::internal::CaptureStdout();
  ReadGenes("a\tpa\nb\tpb\nc\tpc\n", "m\tpm\n", "x\tpx\n");
  Write("s0.orth",
        "a\tm\n"
        "a\tm\n"     // the same pair again
        "m\ta\n"     // reversed
        "pa\tpm\n"   // by protein identifiers
        "a\tunknown\n"
        "\tm\n"
        "b\n"
        "x\tm\n"     // neither gene of the table's species
        "b\tpb\n"    // a gene with itself
        "c\tb");     // no final line feed
  ASSERT_TRUE(ReadShortData(0, false));
  EXPECT_TRUE(target_table.ends_open());
  EXPECT_FALSE(target_table.compressed());
  Write("s0.para", "b\tc\nc\tb\na\tm\n");
  ASSERT_TRUE(ReadShortData(0, true));
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string counts = out.substr(out.find("\b"));
  EXPECT_EQ(counts, std::string(back9) + "        4" + back9 + "        0");

  EXPECT_EQ(Links("a", 1), "m:0:134217727");
  EXPECT_EQ(Links("m", 0), "a:0:134217727");
  EXPECT_EQ(Links("x", 1), "m:0:134217727");
  EXPECT_EQ(Links("m", 2), "x:0:134217727");
  EXPECT_EQ(Links("b", 0), "b:0:134217727 b:0:134217727 c:0:134217727");
  EXPECT_EQ(Links("c", 0), "b:0:134217727");
}

TEST_F(Readers, OrthologTableEndIsRecorded) {
  ::testing::internal::CaptureStdout();
  ReadGenes("a\tpa\n", "m\tpm\n", "");
  Write("s0.orth", "a\tm\n");
  ASSERT_TRUE(ReadShortData(0, false));
  EXPECT_FALSE(target_table.ends_open());
  Write("s0.orth", "");
  ASSERT_TRUE(ReadShortData(0, false));
  EXPECT_FALSE(target_table.ends_open());
  // The paralog table never changes what is known of the ortholog table.
  Write("s0.para", "a\tm");
  ASSERT_TRUE(ReadShortData(0, true));
  EXPECT_FALSE(target_table.ends_open());
  ASSERT_EQ(std::system(("gzip -n '" + dir_ + "s0.para'; mv '" + dir_ + "s0.para.gz' '" + dir_ + "s0.orth'").c_str()), 0);
  ASSERT_TRUE(ReadShortData(0, false));
  EXPECT_TRUE(target_table.compressed());
  EXPECT_TRUE(target_table.ends_open());  // judged on the decompressed text
  ::testing::internal::GetCapturedStdout();
}

TEST_F(Readers, MatrixMergesIntoLinksAndKeepsTheTargetsOwnScoresApart) {
  ::testing::internal::CaptureStdout();
  ReadGenes("t1\tpt1\nt1\tqt1\nt2\tpt2\n", "m\tpm\n", "s1\tps1\ns2\tps2\n");
  Write("s0.orth", "t1\ts1\n");
  Write("s0.para", "t1\tt2\n");
  ASSERT_TRUE(ReadShortData(0, false));
  ASSERT_TRUE(ReadShortData(0, true));
  options.eval = 1e-10;
  Write("s2-s0.score",
        "ps1\tpt1\t500\t1e-50\n"         // the table pair: not counted, table values stay
        "ps1\tpt2\t300\t1e-20\n"         // new pair
        "ps1\tpt2\t350\t1e-15\n"         // same pair: larger score, smaller E-value kept
        "ps1\tqt1\t200000000\t0\n"       // a score above the table's raises it
        "ps2\tpt2\t100\t1e-10\n"         // at the threshold: kept
        "ps2\tpt1\t100\t1.0001e-10\n");  // above it: dropped
  ScoreMatrixReader matrices;
  ASSERT_TRUE(matrices.Read(2, 0));
  Write("s0-s2.score", "pt2\tps2\t120\t1e-30\npt1\tps2\t80\t1e-12\n");
  ASSERT_TRUE(matrices.Read(0, 2));
  Write("s2-s2.score",
        "ps1\tps1\t900\t3e-9\n"      // a gene against itself: 50 x threshold
        "ps1\tps2\t90\t3e-9\n"       // two genes: dropped
        "ps2\tps2\t800\t6e-9\n");    // self above 50 x threshold: dropped
  ASSERT_TRUE(matrices.Read(2, 2));
  Write("s0-s0.score", "pt1\tpt2\t400\t0\npt1\tqt1\t700\t0\npt2\tpt1\t410\t1e-40\n");
  ASSERT_TRUE(matrices.Read(0, 0));
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string b9 = back9;
  EXPECT_EQ(out.substr(out.find('\b')),
            b9 + "        1" + b9 + "        1" + b9 + "        2" + b9 + "        1" + b9 + "        1" + b9 +
                "        2");

  EXPECT_EQ(Links("s1", 0), "t1:0:200000000 t2:1e-20:350");
  EXPECT_EQ(Links("s2", 0), "t2:1e-30:120 t1:1e-12:80");
  EXPECT_EQ(Links("t1", 2), "s1:0:200000000 s2:1e-12:80");
  EXPECT_EQ(Links("t2", 2), "s1:1e-20:350 s2:1e-30:120");
  EXPECT_EQ(Links("s1", 2), "s1:3e-09:900");
  EXPECT_EQ(FindHomologs(*Id("s2"), 2), nullptr);
  // Target against target goes to the extra list; the paralog link stays.
  EXPECT_EQ(Links("t1", 0), "t2:0:134217727");
  EXPECT_EQ(Links("t1", 3), "t2:0:410 t1:0:700");
  EXPECT_EQ(Links("t2", 3), "t1:0:410");
}

TEST_F(Readers, MatrixMergesIntoLongListsWithoutDisturbingTheirOrder) {
  std::string target, matrix, reverse;
  for (int i = 0; i < 40; ++i) target.append("t").append(std::to_string(i)).append("\tp").append(std::to_string(i)).append("\n");
  ::testing::internal::CaptureStdout();
  ReadGenes(target, "", "s\tps\n");
  Write("s0.orth", "");
  Write("s0.para", "");
  ASSERT_TRUE(ReadShortData(0, false));
  ASSERT_TRUE(ReadShortData(0, true));
  // The partners come in a scrambled order; every one is then hit again.
  for (int k = 0; k < 40; ++k)
    matrix.append("ps\tp").append(std::to_string(k * 7 % 40)).append("\t").append(std::to_string(k)).append("\t1e-20\n");
  for (int k = 0; k < 40; ++k) matrix.append("ps\tt").append(std::to_string(k)).append("\t1000\t1e-30\n");
  Write("s2-s0.score", matrix);
  ScoreMatrixReader matrices;
  ASSERT_TRUE(matrices.Read(2, 0));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(out.rfind('\b') + 1), "       40");
  const HomologList* list = FindHomologs(*Id("s"), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 40u);
  for (int k = 0; k < 40; ++k) {
    EXPECT_EQ((*list)[k].gene()->id, std::string("t").append(std::to_string(k * 7 % 40))) << k;
    EXPECT_EQ((*list)[k].score, 1000) << k;
    EXPECT_EQ((*list)[k].evalue, 1e-30) << k;
  }
}

}  // namespace

namespace {

TEST(IdentifierMap, FindsEveryKeyThroughGrowthAndKeepsTheFirstGene) {
  IdentifierMap map;
  TextStore store;
  std::vector<Gene> genes(3);
  EXPECT_EQ(FindIdentifier(map, "none"), nullptr);
  // Keys that differ only late, in length, or by a prefix, short enough to
  // live in a slot and too long for it (5 to 31 bytes); enough to grow often.
  std::vector<std::string> keys;
  for (int i = 0; i < 20000; ++i) keys.push_back("ENSP" + std::string(i % 23, '0') + std::to_string(i));
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string copy = keys[i];  // the store must keep its own copy
    ASSERT_TRUE(EnterIdentifier(map, copy, &genes[i % 2], &store)) << keys[i];
  }
  EXPECT_FALSE(EnterIdentifier(map, keys[5], &genes[2], &store));
  EXPECT_EQ(map.count, keys.size());
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(FindIdentifier(map, keys[i]), &genes[i % 2]) << keys[i];
  EXPECT_EQ(FindIdentifier(map, "ENSP"), nullptr);
  EXPECT_EQ(FindIdentifier(map, keys[0] + "x"), nullptr);
  EXPECT_EQ(FindIdentifier(map, keys[0].substr(0, keys[0].size() - 1)), nullptr);
  for (size_t i = 0; i < keys.size(); i += 7) {  // same length, other first byte
    std::string other = keys[i];
    other[0] = 'X';
    ASSERT_EQ(FindIdentifier(map, other), nullptr) << other;
  }

  // A reserved table does not move its keys, and still finds them.
  ReserveIdentifiers(map, 100000);
  EXPECT_GE(map.slots.size() / 4 * 3, 100000u);
  for (size_t i = 0; i < keys.size(); i += 97) EXPECT_EQ(FindIdentifier(map, keys[i]), &genes[i % 2]);
}

TEST(IdentifierMap, StoredTextStaysInPlace) {
  TextStore store;
  std::string_view first = StoreText(store, "abc");
  std::string big(3 << 20, 'x');  // larger than a block
  std::string_view large = StoreText(store, big);
  std::string_view after = StoreText(store, "def");
  for (int i = 0; i < 5000; ++i) StoreText(store, std::string(500, 'y'));
  EXPECT_EQ(first, "abc");
  EXPECT_EQ(large, big);
  EXPECT_EQ(after, "def");
}

// Unit tests and fuzz targets run many collections in one process: a second
// run must not see what the first one's table reader remembered, even where
// its genes take the addresses of the first run's genes (the reader's memo of
// the last pair lives for one table only).
TEST_F(Readers, ASecondRunInTheSameProcessStartsAfresh) {
  // Freed gene records are reused, in either order: the pair is named both ways.
  for (int run = 0; run < 4; ++run) {
    Configure();
    ReadGenes("g1\tp1\ng2\tp2\n", "", "");
    Write("s0.orth", run % 2 ? "p2\tp1\n" : "p1\tp2\n");
    Write("s0.para", "");
    ASSERT_TRUE(ReadShortData(0, false)) << "run " << run;
    ASSERT_TRUE(ReadShortData(0, true)) << "run " << run;
    EXPECT_EQ(Links("g1", 0), "g2:0:134217727") << "run " << run;
    EXPECT_EQ(Links("g2", 0), "g1:0:134217727") << "run " << run;
  }
}

// What a score matrix line resolves to: "skip", a message kind with its
// value, or a result "genes score evalue".
std::string Resolve(MatrixLines& lines, const std::string& line) {
  MatrixLine r{};
  if (!ResolveMatrixLine(lines, line, 7, r)) return "skip";
  EXPECT_EQ(r.line_number, 7);
  const char* kinds[] = {"field1", "species1", "field2", "species2", "score", "evalue"};
  if (r.kind != MatrixLine::kResult) return std::string(kinds[r.kind]) + " " + std::to_string(r.value);
  char evalue[32];
  std::snprintf(evalue, sizeof evalue, "%g", r.evalue);
  return std::string(r.gene1->id) + " " + std::string(r.gene2->id) + " " + std::to_string(r.value) + " " + evalue;
}

TEST_F(Readers, EachScoreMatrixLineResolvesOnItsOwn) {
  ReadGenes("g1\tp1\n", "h1\tq1\n", "f1\tr1\nf2\tr2\n");
  options.eval = 1e-10;
  const struct {
    int a, b;
    const char* line;
    const char* expected;
  } cases[] = {
      {2, 0, "r1\tp1\t5\t1e-20", "f1 g1 5 1e-20"},
      {2, 0, "f1\tg1\t5\t0\textra", "f1 g1 5 0"},  // gene identifiers do too
      {2, 0, "", "field1 0"},
      {2, 0, "\tp1\t5\t0", "field1 0"},
      {2, 0, "zz\tp1\t5\t0", "skip"},      // unknown identifiers are skipped silently
      {2, 0, "p1\tr1\t5\t0", "species1 0"},  // the species of the first gene must be a
      {2, 0, "r1\t\t5\t0", "field2 0"},
      {2, 0, "r1\tzz\t5\t0", "skip"},
      {2, 0, "r1\tq1\t5\t0", "species2 1"},
      {2, 0, "r1\tp1\tx\t0", "score 0"},
      {2, 0, "r1\tp1\t-1\t0", "score 0"},
      {2, 0, "r1\tp1\t5", "evalue 0"},
      {2, 0, "r1\tp1\t5\t-1e-30", "evalue 0"},
      {2, 0, "r1\tp1\t5\t1e-5", "skip"},    // above the threshold
      {2, 0, "r1\tp1\t5\t1e-10", "f1 g1 5 1e-10"},
      // A gene against itself has the looser bound, 50 times the threshold.
      {2, 2, "r1\tr1\t9\t5e-9", "f1 f1 9 5e-09"},
      {2, 2, "r1\tr2\t9\t5e-9", "skip"},
      {2, 2, "r1\tr1\t9\t6e-9", "skip"},
  };
  for (const auto& c : cases) {
    ScoreMatrixReader matrices;
    MatrixLines lines = matrices.StartLines(c.a, c.b);
    EXPECT_EQ(Resolve(lines, c.line), c.expected) << c.line;
  }
  // The query identifier resolved last is kept for the lines that follow it.
  ScoreMatrixReader matrices;
  MatrixLines lines = matrices.StartLines(2, 0);
  EXPECT_EQ(Resolve(lines, "r2\tp1\t3\t0"), "f2 g1 3 0");
  EXPECT_EQ(lines.remembered_id, "r2");
  EXPECT_EQ(Resolve(lines, "r2\tg1\t4\t0"), "f2 g1 4 0");
}

}  // namespace
