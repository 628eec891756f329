#include "out_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "sys.h"
#include "table_lock.h"

namespace fileio {
namespace {

constexpr size_t kFlushSize = size_t{1} << 20;

void WriteBuffer(OutFile& out) {
  if (!out.failed && !WriteAll(out.fd, out.buffer.data(), out.buffer.size())) out.failed = true;
  out.buffer.clear();
}

void Deflate(OutFile& out, std::string_view text, int flush) {
  char chunk[1 << 16];
  out.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  out.zs.avail_in = static_cast<uInt>(text.size());
  do {
    out.zs.next_out = reinterpret_cast<Bytef*>(chunk);
    out.zs.avail_out = sizeof chunk;
    if (deflate(&out.zs, flush) == Z_STREAM_ERROR) out.failed = true;
    out.buffer.append(chunk, sizeof chunk - out.zs.avail_out);
    if (out.buffer.size() >= kFlushSize) WriteBuffer(out);
  } while (out.zs.avail_out == 0 || (flush == Z_FINISH && out.zs.avail_in > 0));
}

void EndGzip(OutFile& out) {
  if (!out.gzip) return;
  Deflate(out, {}, Z_FINISH);
  deflateEnd(&out.zs);
  out.gzip = false;
}

// The name of the temporary file is short, so that any name the file system
// accepts for the final file works; it starts with a dot to stay out of
// listings and globs.
bool MakeTemporary(OutFile& out, mode_t mode) {
  std::string temp = FolderOf(out.final_path) + ".tmp-XXXXXX";
  out.fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out.fd < 0) return false;
  out.temp_path = temp;
  ::fchmod(out.fd, mode);
  return true;
}

// A plain open for writing would refuse a file its user may not write to,
// although replacing it needs only the folder's permission; ask the file
// itself (as root, or for the owner of a writable file, this succeeds).
bool MayWrite(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

OutFile::~OutFile() { DiscardOut(*this); }

bool OpenReplace(OutFile& out, const std::string& path) {
  DiscardOut(out);
  out.path = path;
  out.failed = false;
  out.buffer.reserve(kFlushSize + 4096);
  out.final_path = FollowLinks(path);
  const std::string& final_path = out.final_path;
  if (final_path.empty() || final_path.back() == '/') {
    errno = final_path.empty() ? ENOENT : EISDIR;
    return false;
  }
  struct stat st;
  const bool exists = ::stat(final_path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or FIFO cannot be replaced; it takes the text as it comes.
    out.fd = ::open(final_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out.fd < 0) return false;
    out.kind = OutKind::kInPlace;
    return true;
  }
  if (exists && !MayWrite(final_path)) return false;
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (!MakeTemporary(out, mode)) return false;
  out.kind = OutKind::kReplace;
  return true;
}

bool StartGzipMember(OutFile& out) {
  if (deflateInit2(&out.zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  out.gzip = true;
  return true;
}

void Write(OutFile& out, std::string_view text) {
  if (out.gzip) {
    Deflate(out, text, Z_NO_FLUSH);
    return;
  }
  out.buffer.append(text);
  if (out.buffer.size() >= kFlushSize) WriteBuffer(out);
}

bool FinishOut(OutFile& out) {
  if (out.fd < 0) return !out.failed;
  EndGzip(out);
  WriteBuffer(out);
  // A power loss after the rename must not leave an empty or partial file
  // under the final name.
  const bool durable = out.kind == OutKind::kReplace || out.kind == OutKind::kAppend;
  if (durable && !out.failed && ::fdatasync(out.fd) != 0) out.failed = true;
  // Some file systems report a failed write only at close.
  if (out.owns_fd && ::close(out.fd) != 0) out.failed = true;
  out.fd = -1;
  return !out.failed;
}

bool CommitOut(OutFile& out) {
  if (out.kind != OutKind::kReplace || out.temp_path.empty()) return true;
  if (::rename(out.temp_path.c_str(), out.final_path.c_str()) != 0) return false;
  out.temp_path.clear();
  SyncFolderOf(out.final_path);
  out.kind = OutKind::kClosed;
  return true;
}

void DiscardOut(OutFile& out) {
  if (out.gzip) {
    deflateEnd(&out.zs);
    out.gzip = false;
  }
  if (out.kind == OutKind::kAppend) {
    RollBackAppend(out);
  } else if (out.fd >= 0 && out.owns_fd) {
    ::close(out.fd);
  }
  out.fd = -1;
  out.owns_fd = true;
  if (!out.temp_path.empty()) ::unlink(out.temp_path.c_str());
  out.temp_path.clear();
  out.buffer.clear();
  out.kind = OutKind::kClosed;
}

}  // namespace fileio
