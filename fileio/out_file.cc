#include "out_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>

#include "sys.h"

namespace fileio {
namespace {

constexpr size_t kFlushSize = size_t{1} << 20;

// A plain open for writing would refuse a file its user may not write to,
// although replacing it needs only the folder's permission; ask the file
// itself (as root, or for the owner of a writable file, this succeeds).
bool MayWrite(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void RemoveJournal(const std::string& journal_path) {
  ::unlink(journal_path.c_str());
  SyncFolderOf(journal_path);
}

}  // namespace

OutFile::OutFile() = default;

OutFile::~OutFile() { Discard(); }

void OutFile::WriteBuffer() {
  if (failure_.ok() && !WriteAll(fd_, buffer_.data(), buffer_.size())) failure_ = FailureOf("write");
  buffer_.clear();
}

void OutFile::Deflate(std::string_view text, int flush) {
  char chunk[1 << 16];
  z_stream& zs = *zs_;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  do {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    if (deflate(&zs, flush) == Z_STREAM_ERROR && failure_.ok()) failure_ = Result("deflate", 0);
    buffer_.append(chunk, sizeof chunk - zs.avail_out);
    if (buffer_.size() >= kFlushSize) WriteBuffer();
  } while (zs.avail_out == 0 || (flush == Z_FINISH && zs.avail_in > 0));
}

void OutFile::EndGzip() {
  if (!zs_) return;
  Deflate({}, Z_FINISH);
  deflateEnd(zs_.get());
  zs_.reset();
}

// The name of the temporary file is short, so that any name the file system
// accepts for the final file works; it starts with a dot to stay out of
// listings and globs.
Result OutFile::MakeTemporary(mode_t mode) {
  std::string temp = FolderOf(final_path_) + ".tmp-XXXXXX";
  fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) return FailureOf("mkostemp");
  temp_path_ = temp;
  // A file left at mkostemp's 0600 would not keep the mode of the file it
  // replaces.
  if (Fchmod(fd_, mode) != 0) {
    Result failure = FailureOf("fchmod");
    Discard();
    return failure;
  }
  return {};
}

Result OutFile::OpenReplace(const std::string& path) {
  Discard();
  failure_ = Result();
  buffer_.reserve(kFlushSize + 4096);
  final_path_ = FollowLinks(path);
  if (final_path_.empty() || final_path_.back() == '/') return Result("open", final_path_.empty() ? ENOENT : EISDIR);
  struct stat st;
  const bool exists = ::stat(final_path_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Result("open", EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or FIFO cannot be replaced; it takes the text as it comes.
    fd_ = ::open(final_path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) return FailureOf("open");
    mode_ = Mode::kInPlace;
    return {};
  }
  if (exists && !MayWrite(final_path_)) return FailureOf("open");
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (Result made = MakeTemporary(mode); !made.ok()) return made;
  mode_ = Mode::kReplace;
  return {};
}

Result OutFile::OpenAppend(const std::string& path) {
  Discard();
  failure_ = Result();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    // A FIFO that nobody reads would make the open wait for ever.
    return Result("open", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return FailureOf("open");
  mode_ = Mode::kInPlace;
  return {};
}

Result OutFile::OpenJournaledAppend(int fd, off_t base, const std::string& journal_path) {
  Discard();
  failure_ = Result();
  if (::lseek(fd, base, SEEK_SET) < 0) {
    Result failure = FailureOf("lseek");
    RemoveJournal(journal_path);
    return failure;
  }
  fd_ = fd;
  owns_fd_ = false;
  mode_ = Mode::kJournaled;
  append_base_ = base;
  journal_path_ = journal_path;
  return {};
}

Result OutFile::StartGzipMember() {
  auto zs = std::make_unique<z_stream>();
  if (deflateInit2(zs.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    if (failure_.ok()) failure_ = Result("deflateInit2", 0);
    return Result("deflateInit2", 0);
  }
  zs_ = std::move(zs);
  return {};
}

void OutFile::Write(std::string_view text) {
  if (zs_) {
    Deflate(text, Z_NO_FLUSH);
    return;
  }
  buffer_.append(text);
  if (buffer_.size() >= kFlushSize) WriteBuffer();
}

Result OutFile::Finish() {
  if (finished_ || mode_ == Mode::kClosed) return failure_;
  finished_ = true;
  EndGzip();
  WriteBuffer();
  // A power loss after the rename must not leave an empty or partial file
  // under the final name, nor a journal removed before the block is durable.
  const bool durable = mode_ == Mode::kReplace || mode_ == Mode::kJournaled;
  if (durable && failure_.ok() && ::fdatasync(fd_) != 0) failure_ = FailureOf("fdatasync");
  if (owns_fd_) {
    // Some file systems report a failed write only at close.
    if (::close(fd_) != 0 && failure_.ok()) failure_ = FailureOf("close");
    fd_ = -1;
  }
  if (!failure_.ok() && mode_ == Mode::kJournaled) RollBack();
  return failure_;
}

Result OutFile::Commit() {
  if (Result finished = Finish(); !finished.ok()) return finished;
  switch (mode_) {
    case Mode::kReplace:
      if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) return FailureOf("rename");
      temp_path_.clear();
      SyncFolderOf(final_path_);
      break;
    case Mode::kJournaled:
      RemoveJournal(journal_path_);
      fd_ = -1;
      break;
    case Mode::kInPlace:
    case Mode::kClosed:
      break;
  }
  mode_ = Mode::kClosed;
  return {};
}

// Cuts the table back to its length before the append and removes the
// journal; when the cut itself fails the journal stays, for the next run.
void OutFile::RollBack() {
  mode_ = Mode::kClosed;
  if (fd_ < 0) return;
  if (::ftruncate(fd_, append_base_) == 0 && ::fdatasync(fd_) == 0) RemoveJournal(journal_path_);
  fd_ = -1;
}

void OutFile::Discard() {
  if (zs_) {
    deflateEnd(zs_.get());
    zs_.reset();
  }
  if (mode_ == Mode::kJournaled) {
    RollBack();
  } else if (fd_ >= 0 && owns_fd_) {
    ::close(fd_);
  }
  fd_ = -1;
  owns_fd_ = true;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  buffer_.clear();
  mode_ = Mode::kClosed;
  finished_ = false;
}

}  // namespace fileio
