#include "table_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "sys.h"

namespace fileio {
namespace {

constexpr const char* kJournalSuffix = ".journal";
// The first line of a journal. Earlier versions wrote the second title; a
// journal either wrote must still be rolled back.
constexpr std::string_view kJournalTitle = "table append journal 1";
constexpr std::string_view kJournalTitles[] = {kJournalTitle, "orthograft append journal 1"};
// How many bytes before the recorded length the checksum covers: enough to
// tell a table that was replaced or edited since from the one journaled.
constexpr off_t kTailBytes = 4096;

using Observer = std::function<void(const LockEvent&)>;

void Tell(const Observer& observe, LockEvent::Kind kind, Result failure = {}) {
  if (observe) observe(LockEvent{kind, failure});
}

// Takes a lock on the whole file, waiting while another process holds one
// that conflicts. False when the file system cannot lock at all.
bool SetLock(int fd, short type, const Observer& observe, LockOutcome& outcome) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &lock) == 0) return true;
  if (errno != EACCES && errno != EAGAIN) return false;
  if (!outcome.waited) Tell(observe, LockEvent::kWaiting);
  outcome.waited = true;
  while (::fcntl(fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void LockOrGoOn(int fd, short type, const Observer& observe, LockOutcome& outcome) {
  if (!SetLock(fd, type, observe, outcome)) Tell(observe, LockEvent::kNotLocked, FailureOf("fcntl"));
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
  bool titled = false;
  for (std::string_view title : kJournalTitles) titled = titled || text.substr(0, title.size()) == title;
  if (!titled) return false;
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
void RecoverJournal(int fd, const std::string& journal_path, const Observer& observe, LockOutcome& outcome) {
  std::string text;
  if (!ReadSmallFile(journal_path, text)) return;
  Journal journal;
  if (!ParseJournal(text, journal)) {
    RemoveJournal(journal_path);
    return;
  }
  struct stat st;
  uint32_t sum = 0;
  if (::fstat(fd, &st) != 0) return;
  if (st.st_size < journal.length || !TailSum(fd, journal.length, sum) || sum != journal.sum) {
    // The table was replaced or edited since: the journal no longer says
    // what to undo, and cutting would destroy what is there now.
    RemoveJournal(journal_path);
    outcome.removed_stale_journal = true;
    Tell(observe, LockEvent::kRemovedStaleJournal);
    return;
  }
  if (::ftruncate(fd, journal.length) != 0) {
    Tell(observe, LockEvent::kRollBackFailed, FailureOf("ftruncate"));
    return;
  }
  if (::fdatasync(fd) != 0) {
    Tell(observe, LockEvent::kRollBackFailed, FailureOf("fdatasync"));
    return;
  }
  RemoveJournal(journal_path);
  outcome.rolled_back = true;
  Tell(observe, LockEvent::kRolledBack);
}

// Opens `path` with `flags`; -1 (nothing open) unless it is a regular file.
int OpenRegular(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  ::close(fd);
  return -1;
}

// Whether `path` still names the file open as `fd`: a table written anew and
// renamed over the old one while this run waited for its lock (a removal by
// the workflow) must be locked again, as the lock on the old file guards
// nothing.
bool StillNamed(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
         (held.st_dev == named.st_dev && held.st_ino == named.st_ino);
}

}  // namespace

LockedTable::LockedTable(LockedTable&& other) noexcept { *this = std::move(other); }

LockedTable& LockedTable::operator=(LockedTable&& other) noexcept {
  if (this == &other) return *this;
  Unlock();
  path_ = std::move(other.path_);
  journal_path_ = std::move(other.journal_path_);
  fd_ = other.fd_;
  writable_ = other.writable_;
  other.fd_ = -1;
  other.writable_ = false;
  return *this;
}

LockedTable::~LockedTable() { Unlock(); }

LockOutcome LockedTable::Lock(const std::string& path, TableUse use, const Observer& observe) {
  Unlock();
  path_ = path;
  journal_path_ = FollowLinks(path) + kJournalSuffix;
  LockOutcome outcome;
  auto again = [&] {
    LockOutcome next = Lock(path, use, observe);
    next.waited = next.waited || outcome.waited;
    return next;
  };
  // A FIFO must not be opened here: opening it to write would make the
  // reader's open return at once and wait for text that never comes.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return outcome;
  if (use == TableUse::kRead) {
    fd_ = OpenRegular(path, O_RDONLY);
    if (fd_ < 0) return outcome;
    LockOrGoOn(fd_, F_RDLCK, observe, outcome);
    if (!StillNamed(fd_, path)) return again();
    if (::access(journal_path_.c_str(), F_OK) != 0) {
      outcome.locked = true;
      return outcome;
    }
    // A journal under a shared lock was left by a run that was stopped: only
    // a writer may repair the table, so change lock and come back.
    ::close(fd_);
    fd_ = -1;
  }
  fd_ = OpenRegular(path, O_RDWR);
  if (fd_ >= 0) {
    writable_ = true;
    LockOrGoOn(fd_, F_WRLCK, observe, outcome);
    if (!StillNamed(fd_, path)) return again();
    RecoverJournal(fd_, journal_path_, observe, outcome);
    if (use == TableUse::kRead) {
      LockOrGoOn(fd_, F_RDLCK, observe, outcome);  // a downgrade: never waits
      writable_ = false;
    }
    outcome.locked = true;
    return outcome;
  }
  if (errno != EACCES && errno != EPERM && errno != EROFS) return outcome;
  // Not ours to change: read it under a shared lock; an append will fail.
  fd_ = OpenRegular(path, O_RDONLY);
  if (fd_ < 0) return outcome;
  LockOrGoOn(fd_, F_RDLCK, observe, outcome);
  if (!StillNamed(fd_, path)) return again();
  outcome.locked = true;
  return outcome;
}

void LockedTable::Unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  writable_ = false;
}

void LockedTable::OpenSource(ByteSource& source) const {
  ::lseek(fd_, 0, SEEK_SET);
  source.OpenOnFd(fd_);
}

Result LockedTable::StartAppend(OutFile& out, bool gzip_member) {
  out.Discard();
  struct stat st;
  uint32_t sum = 0;
  if (::fstat(fd_, &st) != 0) return FailureOf("fstat");
  if (!TailSum(fd_, st.st_size, sum)) return FailureOf("pread");
  // The journal must be on disk before the first byte of the block is.
  const std::string text = JournalText(st.st_size, sum);
  int fd = ::open(journal_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return FailureOf("open");
  Result written;
  if (!WriteAll(fd, text.data(), text.size())) written = FailureOf("write");
  else if (::fsync(fd) != 0) written = FailureOf("fsync");
  if (::close(fd) != 0 && written.ok()) written = FailureOf("close");
  if (!written.ok()) {
    ::unlink(journal_path_.c_str());
    return written;
  }
  SyncFolderOf(journal_path_);
  if (Result placed = out.OpenJournaledAppend(fd_, st.st_size, journal_path_); !placed.ok()) return placed;
  if (gzip_member) out.StartGzipMember();  // a failure sticks to `out`
  return {};
}

}  // namespace fileio
