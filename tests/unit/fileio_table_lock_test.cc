/*
 * Checks LockedTable on real files: who has to wait for a lock, and what becomes of a table when
 * an append commits, fails or is killed. An append takes the lock, then StartAppend ties an
 * OutFile to the table and puts a journal beside it, and Commit removes the journal. Child
 * processes play the other runs and the dying ones, and report back through their exit codes. The
 * tests then compare the table's bytes and look for a journal left behind.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <string>
#include <vector>

#include "byte_source.h"
#include "fileio_test_files.h"
#include "table_lock.h"

namespace {

using fileio::LockedTable;
using fileio::OutFile;
using fileio::TableUse;

// Puts `bytes` in human.orth in a folder called `name`. Tests use different names, so that one
// test's journal never lies beside another's table.
std::string Table(const std::string& name, const std::string& bytes) {
  const std::string path = FreshFolder(name) + "/human.orth";
  WriteFile(path, bytes);
  return path;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs `body` in a child process and returns its exit code.
template <typename Body>
int InChild(Body body) {
  pid_t child = fork();
  // _exit skips the exit handlers; a plain exit would run the one that removes the test folder
  // while the parent still needs it.
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which matches none of the codes the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether another process would have to wait for a lock of `type` on `path`.
bool OthersMustWait(const std::string& path, short type) {
  // The probe runs in a child because F_GETLK does not report POSIX locks held by the calling
  // process itself.
  return InChild([&] {
           int fd = open(path.c_str(), O_RDWR);
           struct flock probe {};
           probe.l_type = type;
           probe.l_whence = SEEK_SET;
           if (fcntl(fd, F_GETLK, &probe) != 0) return 2;
           // F_GETLK takes no lock: it sets l_type to F_UNLCK when the lock could be had, and
           // otherwise describes the lock in the way.
           return probe.l_type == F_UNLCK ? 0 : 1;
         }) == 1;
}

TEST(TableLock, AnAppendIsJournaledWhileItRunsAndSyncedWhole) {
  const std::string path = Table("append", "a\tb\n");
  LockedTable table;
  ASSERT_TRUE(table.Lock(path, TableUse::kAppend).locked);
  EXPECT_TRUE(table.writable());
  // Even a read lock would have to wait, so the append's lock is exclusive.
  EXPECT_TRUE(OthersMustWait(path, F_RDLCK));
  OutFile out;
  ASSERT_TRUE(table.StartAppend(out, false).ok());
  // The journal is there before the first row is written, so a run killed at any later point
  // leaves word of where its append began.
  EXPECT_TRUE(Exists(path + ".journal"));
  out.Write("c\td\n");
  ASSERT_TRUE(out.Commit().ok());
  EXPECT_FALSE(Exists(path + ".journal"));
  EXPECT_EQ(Contents(path), "a\tb\nc\td\n");
  table.Unlock();
  EXPECT_FALSE(OthersMustWait(path, F_WRLCK));
}

TEST(TableLock, ReadersShareTheLockAndKeepWritersOut) {
  const std::string path = Table("shared", "a\tb\n");
  LockedTable table;
  ASSERT_TRUE(table.Lock(path, TableUse::kRead).locked);
  EXPECT_FALSE(table.writable());
  EXPECT_FALSE(OthersMustWait(path, F_RDLCK));
  EXPECT_TRUE(OthersMustWait(path, F_WRLCK));
}

// The child waits on the old file while a rename puts another one at the path. Once it gets the
// lock it has to notice this and lock the new file. Rows appended to the old one would be lost,
// and the final text would lack c, d.
TEST(TableLock, ATableReplacedWhileARunWaitsIsLockedAnew) {
  const std::string path = Table("replaced", "a\tb\n");
  LockedTable holder;
  ASSERT_TRUE(holder.Lock(path, TableUse::kAppend).locked);
  pid_t child = fork();
  if (child == 0) {
    // Waits for the holder, then appends as orthograft does.
    LockedTable table;
    OutFile out;
    if (!table.Lock(path, TableUse::kAppend).locked || !table.StartAppend(out, false).ok()) _exit(2);
    out.Write("c\td\n");
    _exit(out.Commit().ok() ? 0 : 3);
  }
  usleep(300 * 1000);  // the child is waiting for the lock by now
  // A rename brings in a different file; writing to the path directly would change the contents of
  // the file already locked.
  WriteFile(path + ".new", "x\ty\n");
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  // Unlocking must come after the rename, or the child could append before the table is replaced.
  holder.Unlock();
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Contents(path), "x\ty\nc\td\n");
}

TEST(TableLock, NoLockForWhatIsNoRegularFile) {
  const std::string folder = FreshFolder("special");
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0666), 0);
  LockedTable table;
  for (const std::string& path : {folder + "/missing", folder + "/fifo", folder, std::string("/dev/null")}) {
    EXPECT_FALSE(table.Lock(path, TableUse::kAppend).locked) << path;
    EXPECT_FALSE(table.locked()) << path;
  }
  OutFile out;
  // Nothing reads this fifo, so a blocking write-only open would hang here instead of failing.
  EXPECT_FALSE(out.OpenAppend(folder + "/fifo").ok());
  EXPECT_FALSE(out.OpenAppend(folder).ok());
  ASSERT_TRUE(out.OpenAppend("/dev/null").ok());
  out.Write("rows\n");
  EXPECT_TRUE(out.Commit().ok());
}

TEST(TableLock, AFailedAppendIsCutBackToWhereItStarted) {
  const std::string path = Table("failed", "a\tb\n");
  // A file size limit fails the write the way a full disk would, after the
  // first megabyte has reached the file.
  ASSERT_EQ(InChild([&] {
              // By default SIGXFSZ kills the process; ignored, it lets the write fail with EFBIG.
              signal(SIGXFSZ, SIG_IGN);
              // 3 << 19 is 1.5 MiB, half of the 3 MiB written below. The limit is set in a child,
              // so the test process keeps its own.
              struct rlimit limit = {size_t{3} << 19, size_t{3} << 19};
              if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
              LockedTable table;
              // Declared after the table, so it is destroyed first, while the lock is still held.
              OutFile out;
              if (!table.Lock(path, TableUse::kAppend).locked || !table.StartAppend(out, false).ok()) return 2;
              out.Write(std::string(3 << 20, 'x'));
              // Write returns nothing to check here; the commit hands over the call that failed
              // and its errno.
              const fileio::Result committed = out.Commit();
              return std::string(committed.call()) == "write" && committed.error() == EFBIG ? 0 : 3;
            }),
            0);
  EXPECT_EQ(Contents(path), "a\tb\n");
  EXPECT_FALSE(Exists(path + ".journal"));
  LockedTable table;
  ASSERT_TRUE(table.Lock(path, TableUse::kAppend).locked);
  // Out of memory unwinds the same way.
  {
    OutFile dropped;
    ASSERT_TRUE(table.StartAppend(dropped, false).ok());
    // 3 MiB is more than the writer buffers, so there are rows in the file to cut back when
    // `dropped` goes out of scope.
    dropped.Write(std::string(3 << 20, 'y'));
  }
  EXPECT_EQ(Contents(path), "a\tb\n");
  EXPECT_FALSE(Exists(path + ".journal"));
}

// Whichever use comes next, the rollback happens while the table is being locked. A reader makes
// it too, though its table ends up not writable.
TEST(TableLock, TheNextRunRollsBackAKilledAppend) {
  for (TableUse next : {TableUse::kAppend, TableUse::kRead}) {
    const std::string path = Table(next == TableUse::kAppend ? "killed_append" : "killed_read", "a\tb\n");
    // A run that dies in the middle of its block.
    ASSERT_EQ(InChild([&] {
                LockedTable table;
                OutFile out;
                if (!table.Lock(path, TableUse::kAppend).locked || !table.StartAppend(out, false).ok()) return 1;
                out.Write(std::string(3 << 20, 'x'));
                // Leaves without running the destructors, which would otherwise cut the table back
                // and remove the journal.
                _exit(0);
              }),
              0);
    // The table began with 4 bytes, so a larger size proves that part of the block reached the
    // file.
    ASSERT_GT(Contents(path).size(), 4u);
    ASSERT_TRUE(Exists(path + ".journal"));
    LockedTable table;
    std::vector<fileio::LockEvent::Kind> told;
    const fileio::LockOutcome outcome =
        table.Lock(path, next, [&](const fileio::LockEvent& event) { told.push_back(event.kind); });
    ASSERT_TRUE(outcome.locked);
    EXPECT_TRUE(outcome.rolled_back);
    // The system drops a process's locks when it dies, so there is nobody to wait for.
    EXPECT_FALSE(outcome.waited);
    EXPECT_EQ(told, std::vector<fileio::LockEvent::Kind>{fileio::LockEvent::kRolledBack});
    EXPECT_EQ(Contents(path), "a\tb\n");
    EXPECT_FALSE(Exists(path + ".journal"));
    EXPECT_EQ(table.writable(), next == TableUse::kAppend);
  }
}

// The table has 8 bytes. Length 2 lies inside it, so only the checksum speaks against that
// journal, while length 99 lies past its end. The journal is gone afterwards in every case,
// whether or not it is reported as stale, so it cannot affect a later run.
TEST(TableLock, AJournalThatDoesNotDescribeTheTableCutsNothing) {
  const struct {
    const char* name;
    std::string journal;
    bool stale;  // a whole journal that does not match: removed with a word
  } cases[] = {
      {"incomplete", "table append journal 1\nlength 2\n", false},
      {"wrong checksum", "table append journal 1\nlength 2\ntail-crc32 1\nend\n", true},
      {"longer than the table", "table append journal 1\nlength 99\ntail-crc32 1\nend\n", true},
      {"earlier title, wrong checksum", "orthograft append journal 1\nlength 2\ntail-crc32 1\nend\n", true},
      {"not a journal", "something else\n", false},
  };
  for (const auto& c : cases) {
    const std::string path = Table(std::string("journal_") + c.name, "a\tb\nc\td\n");
    WriteFile(path + ".journal", c.journal);
    LockedTable table;
    const fileio::LockOutcome outcome = table.Lock(path, TableUse::kAppend);
    ASSERT_TRUE(outcome.locked) << c.name;
    EXPECT_EQ(outcome.removed_stale_journal, c.stale) << c.name;
    EXPECT_FALSE(outcome.rolled_back) << c.name;
    EXPECT_EQ(Contents(path), "a\tb\nc\td\n") << c.name;
    EXPECT_FALSE(Exists(path + ".journal")) << c.name;
  }
}

// Journals written by earlier versions, whose first line named the program,
// are still rolled back.
TEST(TableLock, AJournalOfTheEarlierTitleIsRolledBack) {
  const std::string path = Table("journal_earlier", "a\tb\nc\td\n");
  // The checksum covers the 4 bytes before the recorded length. It has to be right, since a
  // journal with a wrong one cuts nothing. The rollback then keeps 4 of the 8 bytes and drops the
  // second row.
  const uint32_t sum = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("a\tb\n"), 4));
  WriteFile(path + ".journal", "orthograft append journal 1\nlength 4\ntail-crc32 " + std::to_string(sum) + "\nend\n");
  LockedTable table;
  EXPECT_TRUE(table.Lock(path, TableUse::kAppend).rolled_back);
  EXPECT_EQ(Contents(path), "a\tb\n");
  EXPECT_FALSE(Exists(path + ".journal"));
}

// The appended rows form a gzip member of their own after the old one, which is left as it was. A
// reader gets the texts of both members as one.
TEST(TableLock, ACompressedTableGetsANewMember) {
  const std::string path = Table("gzip", Gzip("a\tb\n"));
  LockedTable table;
  ASSERT_TRUE(table.Lock(path, TableUse::kAppend).locked);
  OutFile out;
  ASSERT_TRUE(table.StartAppend(out, true).ok());
  out.Write("c\td\n");
  ASSERT_TRUE(out.Commit().ok());
  fileio::ByteSource source;
  ASSERT_TRUE(source.Open(path).ok());
  std::string text(64, '\0'), all;
  while (size_t got = source.Read(text.data(), text.size())) all.append(text.data(), got);
  // Without this check, damage after the last row could pass unnoticed, as text before damage is
  // still handed out.
  EXPECT_EQ(source.failure(), fileio::ReadFailure::kNone);
  EXPECT_EQ(all, "a\tb\nc\td\n");
}

}  // namespace
