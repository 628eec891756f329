#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
#ifdef ORTHO_FUZZ_BUFFERS
// Fuzzing builds read through small buffers, so that short inputs cross
// their ends and lines outgrow them.
constexpr size_t kChunk = 1 << 12;
#else
constexpr size_t kChunk = 1 << 20;
#endif

// One read() of up to `size` bytes, retried on interruption; -1 on error.
ssize_t ReadSome(int fd, char* data, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Fills reader.raw with more file bytes; false at the end or on error.
bool FillRaw(LineReader& r) {
  if (r.at_end) return false;
  if (r.raw_begin == r.raw_end) r.raw_begin = r.raw_end = 0;
  if (r.raw_end == r.raw.size()) {
    std::memmove(r.raw.data(), r.raw.data() + r.raw_begin, r.raw_end - r.raw_begin);
    r.raw_end -= r.raw_begin;
    r.raw_begin = 0;
  }
  ssize_t n = ReadSome(r.fd, r.raw.data() + r.raw_end, r.raw.size() - r.raw_end);
  if (n < 0) {
    r.error = true;
    return false;
  }
  if (n == 0) {
    r.at_end = true;
    return false;
  }
  r.raw_end += static_cast<size_t>(n);
  return true;
}

// Decompresses into [out, out + size); returns the bytes produced, 0 at the
// end of the text, and sets r.error on damaged or truncated data.
size_t Inflate(LineReader& r, char* out, size_t size) {
  size_t produced = 0;
  while (produced < size) {
    if (r.raw_begin == r.raw_end && !FillRaw(r)) {
      if (r.inflating && !r.error) r.error = true;  // the member was cut short
      break;
    }
    if (!r.inflating) {
      if (inflateReset2(&r.zs, 16 + MAX_WBITS) != Z_OK) {
        r.error = true;
        break;
      }
      r.inflating = true;
    }
    r.zs.next_in = reinterpret_cast<Bytef*>(r.raw.data() + r.raw_begin);
    r.zs.avail_in = static_cast<uInt>(r.raw_end - r.raw_begin);
    r.zs.next_out = reinterpret_cast<Bytef*>(out + produced);
    r.zs.avail_out = static_cast<uInt>(size - produced);
    int rc = inflate(&r.zs, Z_NO_FLUSH);
    r.raw_begin = r.raw_end - r.zs.avail_in;
    produced = size - r.zs.avail_out;
    if (rc == Z_STREAM_END) {
      r.inflating = false;  // another member may follow
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      r.error = true;
      break;
    }
  }
  return produced;
}

// Appends more text to reader.buffer; false when no more text comes.
bool FillText(LineReader& r) {
  if (r.text_end) return false;
  if (r.begin > 0) {
    std::memmove(r.buffer.data(), r.buffer.data() + r.begin, r.end - r.begin);
    r.end -= r.begin;
    r.begin = 0;
  }
  if (r.end == r.buffer.size()) r.buffer.resize(r.buffer.size() * 2);  // a line longer than the buffer
  size_t got = 0;
  if (r.compressed) {
    got = Inflate(r, r.buffer.data() + r.end, r.buffer.size() - r.end);
  } else {
    ssize_t n = ReadSome(r.fd, r.buffer.data() + r.end, r.buffer.size() - r.end);
    if (n < 0) r.error = true;
    else got = static_cast<size_t>(n);
  }
  if (got == 0) {
    r.text_end = true;
    return false;
  }
  r.end += got;
  r.text_bytes += got;
  r.ended_with_newline = r.buffer[r.end - 1] == '\n';
  return true;
}
}  // namespace

bool OpenReader(LineReader& r, const std::string& path) {
  r = LineReader();
  r.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (r.fd < 0) return false;
  r.buffer.resize(kChunk);
  // The first bytes tell whether the file is compressed; they are read like
  // any others, so pipes work as well as files.
  r.raw.resize(kChunk);
  while (r.raw_end < 2 && FillRaw(r)) {
  }
  if (r.raw_end >= 2 && static_cast<unsigned char>(r.raw[0]) == 0x1f &&
      static_cast<unsigned char>(r.raw[1]) == 0x8b) {
    r.compressed = true;
    if (inflateInit2(&r.zs, 16 + MAX_WBITS) != Z_OK) r.error = true;
    r.inflating = true;
  } else {
    std::memcpy(r.buffer.data(), r.raw.data(), r.raw_end);
    r.end = r.raw_end;
    r.text_bytes = r.end;
    if (r.end > 0) r.ended_with_newline = r.buffer[r.end - 1] == '\n';
    r.raw.clear();
    r.raw.shrink_to_fit();
    r.raw_begin = r.raw_end = 0;
    if (r.at_end) r.text_end = true;
  }
  return true;
}

LineStatus ReadLine(LineReader& r, std::string_view& line) {
  size_t scanned = r.begin;
  for (;;) {
    if (void* nl = std::memchr(r.buffer.data() + scanned, '\n', r.end - scanned)) {
      size_t at = static_cast<size_t>(static_cast<char*>(nl) - r.buffer.data());
      line = std::string_view(r.buffer.data() + r.begin, at - r.begin);
      r.begin = at + 1;
      return LineStatus::kLine;
    }
    size_t offset = r.end - r.begin;  // already scanned, keep it
    if (!FillText(r)) break;
    scanned = r.begin + offset;
  }
  if (r.error) {
    line = {};
    return LineStatus::kError;
  }
  line = std::string_view(r.buffer.data() + r.begin, r.end - r.begin);
  r.begin = r.end;
  return LineStatus::kLast;
}

void CloseReader(LineReader& r) {
  if (r.compressed) inflateEnd(&r.zs);
  if (r.fd >= 0) ::close(r.fd);
  r.fd = -1;
  r.compressed = false;
}

namespace {
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void FlushBuffer(OutFile& out) {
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
    int rc = deflate(&out.zs, flush);
    if (rc == Z_STREAM_ERROR) out.failed = true;
    out.buffer.append(chunk, sizeof chunk - out.zs.avail_out);
    if (out.buffer.size() >= kChunk) FlushBuffer(out);
  } while (out.zs.avail_out == 0 || (flush == Z_FINISH && out.zs.avail_in > 0));
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}
}  // namespace

bool OpenOut(OutFile& out, const std::string& path, OutMode mode, bool gzip_member) {
  out = OutFile();
  out.path = path;
  out.buffer.reserve(kChunk + (1 << 16));
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (mode == OutMode::kAppend) {
    // An appended table is cut back to its old length on failure, which a
    // FIFO does not have; opening one that nobody reads would wait for ever.
    if (exists && S_ISFIFO(st.st_mode)) return false;
    out.append = true;
    out.created = !exists;
    out.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (out.fd < 0) return false;
    struct stat now {};
    if (::fstat(out.fd, &now) == 0 && S_ISREG(now.st_mode)) out.original_size = now.st_size;
  } else if (exists && !S_ISREG(st.st_mode)) {
    out.fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out.fd < 0) return false;
  } else {
    out.temp_path = path + ".tmpXXXXXX";
    out.fd = ::mkstemp(out.temp_path.data());
    if (out.fd < 0) {
      out.temp_path.clear();
      return false;
    }
    ::fchmod(out.fd, exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask()));
  }
  if (gzip_member) {
    out.gzip = true;
    if (deflateInit2(&out.zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      out.failed = true;
  }
  return true;
}

void WriteOut(OutFile& out, std::string_view text) {
  if (out.gzip) {
    Deflate(out, text, Z_NO_FLUSH);
    return;
  }
  out.buffer.append(text);
  if (out.buffer.size() >= kChunk) FlushBuffer(out);
}

bool CloseOut(OutFile& out) {
  if (out.gzip) {
    Deflate(out, {}, Z_FINISH);
    deflateEnd(&out.zs);
    out.gzip = false;
  }
  FlushBuffer(out);
  if (::close(out.fd) != 0) out.failed = true;
  out.fd = -1;
  if (out.append) {
    if (out.failed && out.created) {
      ::unlink(out.path.c_str());
    } else if (out.failed) {
      // Put the table back as it was before this run appended to it.
      int fd = ::open(out.path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        if (::ftruncate(fd, out.original_size) != 0) { /* nothing more can be done */ }
        ::close(fd);
      }
    }
  } else if (!out.temp_path.empty()) {
    if (!out.failed && ::rename(out.temp_path.c_str(), out.path.c_str()) != 0) out.failed = true;
    if (out.failed) ::unlink(out.temp_path.c_str());
  }
  return !out.failed;
}
