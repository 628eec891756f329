// The format tables of protsieve's species list and of the protein
// identifiers of FASTA headers (tests/formats/), run through protsieve's own
// readers.
#include <gtest/gtest.h>

#include <string>

#include "format_cases.h"
#include "protsieve_test_files.h"
#include "species_lists.h"
#include "proteome.h"

using namespace protsieve;

namespace {

// The entries read from the list, then the message of a failure.
Facts SpeciesListFacts(const std::string& path) {
  species = SpeciesTables();
  testing::internal::CaptureStdout();
  const StepResult result = ReadMasterList(path);
  const std::string console = WithoutLastLineFeed(testing::internal::GetCapturedStdout());
  Facts facts;
  for (size_t k = 0; k < species.master_names.size(); ++k)
    facts.push_back({"entry", species.master_names[k], species.master_files[k]});
  if (result.stop) {
    EXPECT_EQ(result.code, kBadListLine);
    facts.push_back({"error", console});
  } else {
    EXPECT_EQ(console, "");
  }
  return facts;
}

TEST(ProtsieveFormats, SpeciesList) {
  for (const FormatCase& c : LoadFormatCases("species_list.txt")) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(SpeciesListFacts(WriteTestFile(c.input)), c.wants);
  }
  species = SpeciesTables();
}

Facts FastaIdFacts(const std::string& path) {
  SpeciesProteins proteins;
  testing::internal::CaptureStdout();
  const StepResult result = ReadFasta(path, proteins);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(result.ok()) << console;
  Facts facts;
  for (const protein_record& record : proteins.records) facts.push_back({"id", record.protein_id});
  return facts;
}

TEST(ProtsieveFormats, FastaIdentifiers) {
  for (const FormatCase& c : LoadFormatCases("fasta_ids.txt")) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(FastaIdFacts(WriteTestFile(c.input)), c.wants);
  }
}

}  // namespace
