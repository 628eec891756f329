// The format tables of config.ini, gene info files and score matrix lines
// (tests/formats/), run through orthograft's own readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>

#include "config.h"
#include "files.h"
#include "format_cases.h"
#include "paths.h"
#include "collection.h"
#include "options.h"
#include "readers.h"

using namespace orthograft;

namespace {

class OrthograftFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "orthograft_formats_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override {
    options = Options();
    collection = Collection();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string dir_;
};

// --- config.ini --------------------------------------------------------------

// Each kind's path for the species X (and Y), where it is not the bare names.
void AddPathFacts(Facts& facts) {
  collection.species.clear();
  collection.species.emplace_back().name = "X";
  collection.species.emplace_back().name = "Y";
  const std::pair<const char*, std::string> paths[] = {
      {"I", GeneInfoPath(0)},       {"O", OrthologTablePath(0)}, {"P", ParalogTablePath(0)},
      {"A", ScoreMatrixPath(0, 1)}, {"M", GeneMatrixPath(0, 1)},
  };
  for (const auto& [kind, path] : paths) {
    const bool two_names = kind[0] == 'A' || kind[0] == 'M';
    if (path != (two_names ? "XY" : "X")) facts.push_back({"path", kind, path});
  }
}

Facts ConfigFacts(const std::string& path) {
  options = Options();
  collection = Collection();
  options.config_file = path;
  ::testing::internal::CaptureStderr();
  const bool ok = ReadConfig();
  const std::string messages = WithoutLastLineFeed(::testing::internal::GetCapturedStderr());
  if (!ok) {
    Fact error{"error"};
    if (!messages.empty()) error.push_back(messages);
    return {error};
  }
  EXPECT_EQ(messages, "");
  Facts facts;
  for (const std::string& name : options.fields) facts.push_back({"field", name});
  for (const Species& species : collection.species) facts.push_back({"species", species.name});
  AddPathFacts(facts);
  return facts;
}

TEST_F(OrthograftFormats, ConfigFile) {
  for (const FormatCase& c : LoadFormatCases("config.txt")) {
    SCOPED_TRACE(c.title);
    WriteCaseFile(dir_ + "config.ini", c.input);
    EXPECT_EQ(ConfigFacts(dir_ + "config.ini"), c.wants);
  }
}

// --- gene info files ---------------------------------------------------------

// The parts of a console line "PREFIX text SEPARATOR number", or false.
bool SplitMessage(const std::string& line, const std::string& prefix, const std::string& separator,
                  std::string& text, std::string& number) {
  if (line.rfind(prefix, 0) != 0) return false;
  size_t at = line.rfind(separator);
  if (at == std::string::npos || at < prefix.size()) return false;
  text = line.substr(prefix.size(), at - prefix.size());
  number = line.substr(at + separator.size());
  return true;
}

// What ReadGeneInfo entered: the identifiers the case names, each with the
// gene it maps to, the map's size where it differs from their number, and
// the duplicate messages.
Facts GeneInfoFacts(const std::string& folder, const FormatCase& c) {
  options = Options();
  collection = Collection();
  options.fields = c.fields;
  options.info_folder = folder;
  options.info_ext = ".info";
  collection.species.emplace_back().name = "S";
  collection.n_species = 1;
  collection.target = 0;
  ::testing::internal::CaptureStdout();
  const bool ok = ReadGeneInfo(0);
  const std::string console = ::testing::internal::GetCapturedStdout();
  Facts facts, duplicates;
  size_t start = 0;
  while (start < console.size()) {
    size_t end = console.find('\n', start);
    if (end == std::string::npos) end = console.size();
    const std::string line = console.substr(start, end - start);
    start = end + 1;
    std::string text, number;
    if (SplitMessage(line, "Duplicate protein ", " in line ", text, number)) {
      duplicates.push_back({"duplicate", text, number});
    } else if (SplitMessage(line, "Required field '", "' of S is absent in ", text, number)) {
      EXPECT_FALSE(ok);
      return {{"error", "missing", text}};
    }
  }
  EXPECT_TRUE(ok) << console;
  size_t named = 0;
  for (const Fact& want : c.wants) {
    if (want.size() != 3 || want[0] != "id") continue;
    ++named;
    const Gene* gene = FindIdentifier(collection.proteins, want[1]);
    facts.push_back({"id", want[1], gene ? std::string(gene->id) : "(not entered)"});
  }
  if (collection.proteins.count != named) facts.push_back({"identifiers entered", std::to_string(collection.proteins.count)});
  facts.insert(facts.end(), duplicates.begin(), duplicates.end());
  return facts;
}

TEST_F(OrthograftFormats, GeneInfoFile) {
  for (const FormatCase& c : LoadFormatCases("gene_info.txt")) {
    SCOPED_TRACE(c.title);
    WriteCaseFile(dir_ + "S.info", c.input);
    EXPECT_EQ(GeneInfoFacts(dir_, c), c.wants);
  }
}

// --- score matrix lines ------------------------------------------------------

std::string EvalueText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The E-value of a hit in the form both sides compare: the same double.
Fact Normalised(Fact fact) {
  if (fact.size() == 5 && fact[0] == "hit") fact[4] = EvalueText(std::strtod(fact[4].c_str(), nullptr));
  return fact;
}

// A fresh run state with species A and B, and a gene of A for every query and
// of B for every subject that `want` names: an identifier the line does not
// read as the want says is then unknown and the line is passed over.
void EnterGenesOf(const Fact& want) {
  options = Options();
  collection = Collection();
  collection.species.emplace_back().name = "A";
  collection.species.emplace_back().name = "B";
  collection.n_species = 2;
  options.eval = 1e300;  // no E-value is dropped
  auto enter = [](int species, const std::string& id) {
    if (FindIdentifier(collection.proteins, id)) return;
    Gene* gene = AddGene(collection.species[species], species, id);
    EnterIdentifier(collection.proteins, gene->id, gene, nullptr);
  };
  const bool hit = want.size() == 5 && want[0] == "hit";
  const bool bad = want.size() >= 3 && want[0] == "bad";
  if (hit || bad) enter(0, want[1 + bad]);
  if (hit || (bad && want.size() == 4)) enter(1, want[2 + bad]);
}

// What ResolveMatrixLine makes of one line, given the genes entered for it.
Fact ResolveLine(std::string_view line, long long number) {
  ScoreMatrixReader reader;
  MatrixLines lines = reader.StartLines(0, 1);
  MatrixLine out;
  if (!ResolveMatrixLine(lines, line, number, out)) return {"passed over"};
  const std::string query(lines.remembered_id);
  // A line that got as far as its score resolved its subject to the one gene of B.
  const std::vector<Gene*>& subjects = collection.species[1].genes;
  const std::string subject = subjects.size() == 1 ? std::string(subjects.front()->id) : "?";
  switch (out.kind) {
    case MatrixLine::kResult:
      return {"hit", std::string(out.gene1->id), std::string(out.gene2->id), std::to_string(out.value),
              EvalueText(out.evalue)};
    case MatrixLine::kField1: return {"bad", "field1"};
    case MatrixLine::kField2: return {"bad", "field2", query};
    case MatrixLine::kScore: return {"bad", "score", query, subject};
    case MatrixLine::kEvalue: return {"bad", "evalue", query, subject};
    default: return {"bad", "species"};
  }
}

TEST_F(OrthograftFormats, ScoreMatrixLines) {
  for (const FormatCase& c : LoadFormatCases("score_matrix.txt")) {
    SCOPED_TRACE(c.title);
    WriteCaseFile(dir_ + "matrix", c.input);
    Facts wants, facts;
    for (const Fact& want : c.wants) wants.push_back(Normalised(want));
    // The lines come from orthograft's line reader, as ReadMatrix takes them:
    // an empty text at the end of the file is no line.
    LineReader reader;
    ASSERT_TRUE(OpenReader(reader, dir_ + "matrix"));
    for (long long number = 1;; ++number) {
      std::string_view line;
      const LineStatus status = ReadLine(reader, line);
      ASSERT_NE(status, LineStatus::kError);
      if (status == LineStatus::kLast && line.empty()) break;
      const size_t index = static_cast<size_t>(number - 1);
      EnterGenesOf(index < wants.size() ? wants[index] : Fact());
      facts.push_back(ResolveLine(line, number));
      if (status == LineStatus::kLast) break;
    }
    CloseReader(reader);
    EXPECT_EQ(facts, wants);
  }
}

}  // namespace
