#include "table_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "sys.h"

namespace fileio {
namespace {

constexpr const char* kJournalSuffix = ".journal";
constexpr const char* kJournalTitle = "orthograft append journal 1";
// How many bytes before the recorded length the checksum covers: enough to
// tell a table that was replaced or edited since from the one journaled.
constexpr off_t kTailBytes = 4096;

void Say(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Takes a lock on the whole file, waiting while another process holds one
// that conflicts. False when the file system cannot lock at all.
bool SetLock(int fd, short type, const std::string& path, bool& said_waiting) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &lock) == 0) return true;
  if (errno != EACCES && errno != EAGAIN) return false;
  if (!said_waiting) Say("waiting for the lock on " + path);
  said_waiting = true;
  while (::fcntl(fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void LockOrWarn(LockedTable& table, short type, bool& said_waiting) {
  if (!SetLock(table.fd, type, table.path, said_waiting))
    Say("can't lock " + table.path + " (" + std::strerror(errno) + "), going on without the lock");
}

// The checksum of the `kTailBytes` bytes before `length`; false when they
// cannot all be read.
bool TailSum(int fd, off_t length, uint32_t& sum) {
  off_t from = length > kTailBytes ? length - kTailBytes : 0;
  std::vector<char> bytes(static_cast<size_t>(length - from));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, from + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  sum = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return true;
}

std::string JournalText(off_t length, uint32_t sum) {
  return std::string(kJournalTitle) + "\nlength " + std::to_string(length) + "\ntail-crc32 " +
         std::to_string(sum) + "\nend\n";
}

struct Journal {
  off_t length = 0;
  uint32_t sum = 0;
};

// Parses a journal; false when it is incomplete (its writer was stopped
// before it was synced, so no byte of the block was appended yet).
bool ParseJournal(std::string_view text, Journal& journal) {
  long long length = -1;
  unsigned long long sum = 0;
  std::string_view expect_title = kJournalTitle;
  if (text.substr(0, expect_title.size()) != expect_title) return false;
  auto value_after = [&](std::string_view key, auto& value) {
    size_t at = text.find(key);
    if (at == std::string_view::npos) return false;
    const char* begin = text.data() + at + key.size();
    return std::from_chars(begin, text.data() + text.size(), value).ec == std::errc();
  };
  if (!value_after("\nlength ", length) || !value_after("\ntail-crc32 ", sum)) return false;
  if (text.size() < 5 || text.substr(text.size() - 5) != "\nend\n" || length < 0) return false;
  journal.length = static_cast<off_t>(length);
  journal.sum = static_cast<uint32_t>(sum);
  return true;
}

bool ReadSmallFile(const std::string& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[512];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(chunk, static_cast<size_t>(got));
    if (text.size() > 4096) break;  // no journal of ours is that long
  }
  ::close(fd);
  return true;
}

void RemoveJournal(const std::string& journal_path) {
  ::unlink(journal_path.c_str());
  SyncFolderOf(journal_path);
}

// Under the exclusive lock: undoes the append a journal describes, if any.
void RecoverJournal(LockedTable& table) {
  std::string text;
  if (!ReadSmallFile(table.journal_path, text)) return;
  Journal journal;
  if (!ParseJournal(text, journal)) {
    RemoveJournal(table.journal_path);
    return;
  }
  struct stat st;
  uint32_t sum = 0;
  if (::fstat(table.fd, &st) != 0) return;
  if (st.st_size < journal.length || !TailSum(table.fd, journal.length, sum) || sum != journal.sum) {
    // The table was replaced or edited since: the journal no longer says
    // what to undo, and cutting would destroy what is there now.
    RemoveJournal(table.journal_path);
    Say("removed a journal that does not match " + table.path + ": the table was left as it is");
    return;
  }
  if (::ftruncate(table.fd, journal.length) != 0 || ::fdatasync(table.fd) != 0) {
    Say("can't roll back the incomplete append to " + table.path + " (" + std::strerror(errno) + ")");
    return;
  }
  RemoveJournal(table.journal_path);
  Say("rolled back an incomplete append to " + table.path);
}

bool HasJournal(const LockedTable& table) { return ::access(table.journal_path.c_str(), F_OK) == 0; }

// Opens the table with `flags`; false (nothing open) unless it is a regular file.
bool OpenRegular(LockedTable& table, int flags) {
  table.fd = ::open(table.path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (table.fd < 0) return false;
  struct stat st;
  if (::fstat(table.fd, &st) == 0 && S_ISREG(st.st_mode)) return true;
  ::close(table.fd);
  table.fd = -1;
  return false;
}

}  // namespace

LockedTable::LockedTable(LockedTable&& other) noexcept { *this = std::move(other); }

LockedTable& LockedTable::operator=(LockedTable&& other) noexcept {
  if (this == &other) return *this;
  UnlockTable(*this);
  path = std::move(other.path);
  journal_path = std::move(other.journal_path);
  fd = other.fd;
  writable = other.writable;
  other.fd = -1;
  other.writable = false;
  return *this;
}

LockedTable::~LockedTable() { UnlockTable(*this); }

// Whether the path still names the file the lock is held on: a table written
// anew and renamed over the old one while this run waited (a removal by the
// workflow) must be locked again, as the lock on the old file guards nothing.
bool StillNamed(const LockedTable& table) {
  struct stat held, named;
  return ::fstat(table.fd, &held) != 0 || ::stat(table.path.c_str(), &named) != 0 ||
         (held.st_dev == named.st_dev && held.st_ino == named.st_ino);
}

bool LockTable(LockedTable& table, const std::string& path, TableUse use) {
  UnlockTable(table);
  table.path = path;
  table.journal_path = FollowLinks(path) + kJournalSuffix;
  // A FIFO must not be opened here: opening it to write would make the
  // reader's open return at once and wait for text that never comes.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bool said_waiting = false;
  if (use == TableUse::kRead) {
    if (!OpenRegular(table, O_RDONLY)) return false;
    LockOrWarn(table, F_RDLCK, said_waiting);
    if (!StillNamed(table)) return LockTable(table, path, use);
    if (!HasJournal(table)) return true;
    // A journal under a shared lock was left by a run that was stopped: only
    // a writer may repair the table, so change lock and come back.
    UnlockTable(table);
    table.path = path;
    table.journal_path = FollowLinks(path) + kJournalSuffix;
  }
  if (OpenRegular(table, O_RDWR)) {
    table.writable = true;
    LockOrWarn(table, F_WRLCK, said_waiting);
    if (!StillNamed(table)) return LockTable(table, path, use);
    RecoverJournal(table);
    if (use == TableUse::kRead) {
      LockOrWarn(table, F_RDLCK, said_waiting);  // a downgrade: never waits
      table.writable = false;
    }
    return true;
  }
  if (errno != EACCES && errno != EPERM && errno != EROFS) return false;
  // Not ours to change: read it under a shared lock; an append will fail.
  if (!OpenRegular(table, O_RDONLY)) return false;
  LockOrWarn(table, F_RDLCK, said_waiting);
  if (!StillNamed(table)) return LockTable(table, path, use);
  return true;
}

void UnlockTable(LockedTable& table) {
  if (table.fd >= 0) ::close(table.fd);
  table.fd = -1;
  table.writable = false;
}

bool OpenAppend(OutFile& out, LockedTable& table, bool gzip_member) {
  DiscardOut(out);
  out.path = table.path;
  out.failed = false;
  struct stat st;
  uint32_t sum = 0;
  if (::fstat(table.fd, &st) != 0 || !TailSum(table.fd, st.st_size, sum)) return false;
  // The journal must be on disk before the first byte of the block is.
  const std::string text = JournalText(st.st_size, sum);
  int fd = ::open(table.journal_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlink(table.journal_path.c_str());
    return false;
  }
  SyncFolderOf(table.journal_path);
  if (::lseek(table.fd, st.st_size, SEEK_SET) < 0) {
    RemoveJournal(table.journal_path);
    return false;
  }
  out.fd = table.fd;
  out.owns_fd = false;
  out.kind = OutKind::kAppend;
  out.append_base = st.st_size;
  out.journal_path = table.journal_path;
  if (gzip_member && !StartGzipMember(out)) out.failed = true;
  return true;
}

bool OpenAppendUnlocked(OutFile& out, const std::string& path, bool gzip_member) {
  DiscardOut(out);
  out.path = path;
  out.failed = false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    // A FIFO that nobody reads would make the open wait for ever.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  out.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (out.fd < 0) return false;
  out.kind = OutKind::kInPlace;
  if (gzip_member && !StartGzipMember(out)) out.failed = true;
  return true;
}

bool FinishAppend(OutFile& out) {
  if (out.kind != OutKind::kAppend) return FinishOut(out);
  const int fd = out.fd;
  if (!FinishOut(out)) {
    out.fd = fd;
    RollBackAppend(out);
    return false;
  }
  RemoveJournal(out.journal_path);
  out.kind = OutKind::kClosed;
  return true;
}

void RollBackAppend(OutFile& out) {
  if (out.kind != OutKind::kAppend) return;
  out.kind = OutKind::kClosed;
  if (out.fd < 0) return;
  if (::ftruncate(out.fd, out.append_base) == 0 && ::fdatasync(out.fd) == 0) RemoveJournal(out.journal_path);
  out.fd = -1;
}

}  // namespace fileio
