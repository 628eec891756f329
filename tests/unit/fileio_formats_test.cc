// The format table of the append journal beside a target's ortholog table
// (tests/formats/), run through the recovery that locking the table for an
// append makes.
#include <gtest/gtest.h>

#include <string>

#include "fileio_test_files.h"
#include "format_cases.h"
#include "table_lock.h"

namespace {

// Locks the table for an append, which acts on its journal, and tells what
// became of the table.
Facts JournalFacts(const std::string& folder, const FormatCase& c) {
  const std::string table = folder + "/table";
  WriteFile(table, c.table);
  WriteFile(table + ".journal", c.input);
  fileio::LockedTable locked;
  const fileio::LockOutcome outcome = locked.Lock(table, fileio::TableUse::kAppend);
  locked.Unlock();
  EXPECT_TRUE(outcome.locked);
  // Every journal is acted on: used to roll back, or removed.
  EXPECT_EQ(Listing(folder), "table ");
  const std::string after = Contents(table);
  if (outcome.rolled_back) {
    EXPECT_EQ(after, c.table.substr(0, after.size()));
    return {{"rollback", std::to_string(after.size())}};
  }
  EXPECT_EQ(after, c.table);
  return {{"keep"}};
}

TEST(FileioFormats, AppendJournal) {
  int number = 0;
  for (const FormatCase& c : LoadFormatCases("journal.txt")) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(JournalFacts(FreshFolder("journal" + std::to_string(number++)), c), c.wants);
  }
}

}  // namespace
