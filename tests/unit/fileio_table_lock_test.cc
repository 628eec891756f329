#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "byte_source.h"
#include "fileio_test_files.h"
#include "table_lock.h"

namespace {

using fileio::LockedTable;
using fileio::OutFile;
using fileio::TableUse;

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
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether another process would have to wait for a lock of `type` on `path`.
bool OthersMustWait(const std::string& path, short type) {
  return InChild([&] {
           int fd = open(path.c_str(), O_RDWR);
           struct flock probe {};
           probe.l_type = type;
           probe.l_whence = SEEK_SET;
           if (fcntl(fd, F_GETLK, &probe) != 0) return 2;
           return probe.l_type == F_UNLCK ? 0 : 1;
         }) == 1;
}

TEST(TableLock, AnAppendIsJournaledWhileItRunsAndSyncedWhole) {
  const std::string path = Table("append", "a\tb\n");
  LockedTable table;
  ASSERT_TRUE(fileio::LockTable(table, path, TableUse::kAppend));
  EXPECT_TRUE(table.writable);
  EXPECT_TRUE(OthersMustWait(path, F_RDLCK));
  OutFile out;
  ASSERT_TRUE(fileio::OpenAppend(out, table, false));
  EXPECT_TRUE(Exists(path + ".journal"));
  fileio::Write(out, "c\td\n");
  ASSERT_TRUE(fileio::FinishAppend(out));
  EXPECT_FALSE(Exists(path + ".journal"));
  EXPECT_EQ(Contents(path), "a\tb\nc\td\n");
  fileio::UnlockTable(table);
  EXPECT_FALSE(OthersMustWait(path, F_WRLCK));
}

TEST(TableLock, ReadersShareTheLockAndKeepWritersOut) {
  const std::string path = Table("shared", "a\tb\n");
  LockedTable table;
  ASSERT_TRUE(fileio::LockTable(table, path, TableUse::kRead));
  EXPECT_FALSE(table.writable);
  EXPECT_FALSE(OthersMustWait(path, F_RDLCK));
  EXPECT_TRUE(OthersMustWait(path, F_WRLCK));
}

TEST(TableLock, ATableReplacedWhileARunWaitsIsLockedAnew) {
  const std::string path = Table("replaced", "a\tb\n");
  LockedTable holder;
  ASSERT_TRUE(fileio::LockTable(holder, path, TableUse::kAppend));
  pid_t child = fork();
  if (child == 0) {
    // Waits for the holder, then appends as orthograft does.
    LockedTable table;
    OutFile out;
    if (!fileio::LockTable(table, path, TableUse::kAppend) || !fileio::OpenAppend(out, table, false)) _exit(2);
    fileio::Write(out, "c\td\n");
    _exit(fileio::FinishAppend(out) ? 0 : 3);
  }
  usleep(300 * 1000);  // the child is waiting for the lock by now
  WriteFile(path + ".new", "x\ty\n");
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  fileio::UnlockTable(holder);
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
    EXPECT_FALSE(fileio::LockTable(table, path, TableUse::kAppend)) << path;
    EXPECT_EQ(table.fd, -1) << path;
  }
  OutFile out;
  EXPECT_FALSE(fileio::OpenAppendUnlocked(out, folder + "/fifo", false));
  EXPECT_FALSE(fileio::OpenAppendUnlocked(out, folder, false));
  ASSERT_TRUE(fileio::OpenAppendUnlocked(out, "/dev/null", false));
  fileio::Write(out, "rows\n");
  EXPECT_TRUE(fileio::FinishAppend(out));
}

TEST(TableLock, AFailedAppendIsCutBackToWhereItStarted) {
  const std::string path = Table("failed", "a\tb\n");
  LockedTable table;
  ASSERT_TRUE(fileio::LockTable(table, path, TableUse::kAppend));
  OutFile out;
  ASSERT_TRUE(fileio::OpenAppend(out, table, false));
  fileio::Write(out, std::string(3 << 20, 'x'));  // reaches the file
  out.failed = true;                               // as a full disk would
  EXPECT_FALSE(fileio::FinishAppend(out));
  EXPECT_EQ(Contents(path), "a\tb\n");
  EXPECT_FALSE(Exists(path + ".journal"));
  // Out of memory unwinds the same way.
  {
    OutFile dropped;
    ASSERT_TRUE(fileio::OpenAppend(dropped, table, false));
    fileio::Write(dropped, std::string(3 << 20, 'y'));
  }
  EXPECT_EQ(Contents(path), "a\tb\n");
  EXPECT_FALSE(Exists(path + ".journal"));
}

TEST(TableLock, TheNextRunRollsBackAKilledAppend) {
  for (TableUse next : {TableUse::kAppend, TableUse::kRead}) {
    const std::string path = Table(next == TableUse::kAppend ? "killed_append" : "killed_read", "a\tb\n");
    // A run that dies in the middle of its block.
    ASSERT_EQ(InChild([&] {
                LockedTable table;
                OutFile out;
                if (!fileio::LockTable(table, path, TableUse::kAppend) || !fileio::OpenAppend(out, table, false)) return 1;
                fileio::Write(out, std::string(3 << 20, 'x'));
                _exit(0);
              }),
              0);
    ASSERT_GT(Contents(path).size(), 4u);
    ASSERT_TRUE(Exists(path + ".journal"));
    LockedTable table;
    ASSERT_TRUE(fileio::LockTable(table, path, next));
    EXPECT_EQ(Contents(path), "a\tb\n");
    EXPECT_FALSE(Exists(path + ".journal"));
    EXPECT_EQ(table.writable, next == TableUse::kAppend);
  }
}

TEST(TableLock, AJournalThatDoesNotDescribeTheTableCutsNothing) {
  const struct {
    const char* name;
    std::string journal;
  } cases[] = {
      {"incomplete", "orthograft append journal 1\nlength 2\n"},
      {"wrong checksum", "orthograft append journal 1\nlength 2\ntail-crc32 1\nend\n"},
      {"longer than the table", "orthograft append journal 1\nlength 99\ntail-crc32 1\nend\n"},
      {"not a journal", "something else\n"},
  };
  for (const auto& c : cases) {
    const std::string path = Table(std::string("journal_") + c.name, "a\tb\nc\td\n");
    WriteFile(path + ".journal", c.journal);
    LockedTable table;
    ASSERT_TRUE(fileio::LockTable(table, path, TableUse::kAppend)) << c.name;
    EXPECT_EQ(Contents(path), "a\tb\nc\td\n") << c.name;
    EXPECT_FALSE(Exists(path + ".journal")) << c.name;
  }
}

TEST(TableLock, ACompressedTableGetsANewMember) {
  const std::string path = Table("gzip", Gzip("a\tb\n"));
  LockedTable table;
  ASSERT_TRUE(fileio::LockTable(table, path, TableUse::kAppend));
  OutFile out;
  ASSERT_TRUE(fileio::OpenAppend(out, table, true));
  fileio::Write(out, "c\td\n");
  ASSERT_TRUE(fileio::FinishAppend(out));
  fileio::ByteSource source;
  ASSERT_TRUE(fileio::OpenSource(source, path));
  std::string text(64, '\0'), all;
  while (size_t got = fileio::ReadSource(source, text.data(), text.size())) all.append(text.data(), got);
  EXPECT_EQ(source.failure, fileio::ReadFailure::kNone);
  EXPECT_EQ(all, "a\tb\nc\td\n");
}

}  // namespace
