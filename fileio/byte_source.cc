#include "byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fileio {
namespace {

#ifdef ORTHO_FUZZ_BUFFERS
// Fuzzing builds decompress through a small buffer, so that short inputs
// cross its end.
constexpr size_t kRawCapacity = size_t{1} << 12;
#else
constexpr size_t kRawCapacity = size_t{256} << 10;
#endif

ssize_t ReadSome(int fd, char* to, size_t count) {
  for (;;) {
    ssize_t got = ::read(fd, to, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

void Fail(ByteSource& s, ReadFailure failure) {
  s.failure = failure;
  s.ended = true;
}

// Reads plain bytes into `to`; 0 at the end or on failure.
size_t ReadPlain(ByteSource& s, char* to, size_t size) {
  ssize_t got = ReadSome(s.fd, to, size);
  if (got < 0) {
    Fail(s, ReadFailure::kIo);
    return 0;
  }
  if (got == 0) s.ended = true;
  return static_cast<size_t>(got);
}

// Refills the compressed bytes once inflate has used them all.
void FillRaw(ByteSource& s) {
  ssize_t got = ReadSome(s.fd, s.raw.data(), s.raw.size());
  if (got < 0) {
    Fail(s, ReadFailure::kIo);
  } else if (got == 0) {
    s.raw_end = true;
  } else {
    s.zs.next_in = reinterpret_cast<Bytef*>(s.raw.data());
    s.zs.avail_in = static_cast<uInt>(got);
  }
}

// Inflates until some text comes out or the text ends. Every turn consumes
// input, produces text or ends, so damaged or truncated data cannot make it
// spin. Concatenated members are one text; anything else after a member must
// be another member, or inflate reports the damage.
size_t Inflate(ByteSource& s, char* to, size_t size) {
  z_stream& zs = s.zs;
  size_t produced = 0;
  while (produced == 0 && !s.ended) {
    if (zs.avail_in == 0 && !s.raw_end) {
      FillRaw(s);
      if (s.ended) break;
    }
    if (s.member_done) {
      if (zs.avail_in == 0) {
        if (s.raw_end) s.ended = true;
        continue;
      }
      inflateReset(&zs);
      s.member_done = false;
    }
    zs.next_out = reinterpret_cast<Bytef*>(to);
    zs.avail_out = static_cast<uInt>(size);
    int status = inflate(&zs, Z_NO_FLUSH);
    produced = size - zs.avail_out;
    if (status == Z_STREAM_END) {
      s.member_done = true;
    } else if (status == Z_BUF_ERROR) {
      // No progress: fine while more input can come, truncated data otherwise.
      if (zs.avail_in == 0 && s.raw_end) Fail(s, ReadFailure::kBadGzip);
    } else if (status != Z_OK) {
      Fail(s, ReadFailure::kBadGzip);
    }
  }
  return produced;
}

// Reads the first bytes into `to` and decides whether the input is
// compressed. A pipe may hand over one byte at a time, so read until the two
// bytes that tell are there. Returns the plain bytes to hand out.
size_t Start(ByteSource& s, char* to, size_t size) {
  s.started = true;
  size_t got = 0;
  while (got < 2 && !s.ended) got += ReadPlain(s, to + got, size - got);
  const auto* first = reinterpret_cast<const unsigned char*>(to);
  if (got < 2 || first[0] != 0x1f || first[1] != 0x8b) return got;
  s.gzip = true;
  s.raw.resize(got > kRawCapacity ? got : kRawCapacity);
  std::memcpy(s.raw.data(), to, got);
  if (inflateInit2(&s.zs, 16 + MAX_WBITS) != Z_OK) {
    Fail(s, ReadFailure::kBadGzip);
    return 0;
  }
  s.zs_ready = true;
  s.zs.next_in = reinterpret_cast<Bytef*>(s.raw.data());
  s.zs.avail_in = static_cast<uInt>(got);
  if (s.ended && s.failure == ReadFailure::kNone) {
    s.ended = false;
    s.raw_end = true;
  }
  return s.ended ? 0 : Inflate(s, to, size);
}

void Describe(ByteSource& s) {
  struct stat st;
  if (::fstat(s.fd, &st) != 0) return;
  s.directory = S_ISDIR(st.st_mode);
  s.regular = S_ISREG(st.st_mode);
  if (s.regular) s.size = st.st_size;
}

}  // namespace

ByteSource::~ByteSource() { CloseSource(*this); }

bool OpenSource(ByteSource& s, const std::string& path) {
  CloseSource(s);
  s.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.fd < 0) return false;
  Describe(s);
  return true;
}

void OpenSourceOnFd(ByteSource& s, int fd) {
  CloseSource(s);
  s.fd = fd;
  s.owns_fd = false;
  Describe(s);
}

size_t ReadSource(ByteSource& s, char* to, size_t size) {
  if (!s.started) return Start(s, to, size);
  if (s.ended) return 0;
  return s.gzip ? Inflate(s, to, size) : ReadPlain(s, to, size);
}

void CloseSource(ByteSource& s) {
  if (s.zs_ready) inflateEnd(&s.zs);
  if (s.fd >= 0 && s.owns_fd) ::close(s.fd);
  s.fd = -1;
  s.owns_fd = true;
  s.directory = s.regular = s.started = s.gzip = s.zs_ready = s.member_done = false;
  s.size = 0;
  s.zs = z_stream{};
  s.raw.clear();
  s.raw_end = s.ended = false;
  s.failure = ReadFailure::kNone;
}

const char* FailureText(ReadFailure failure) {
  switch (failure) {
    case ReadFailure::kIo: return "read error";
    case ReadFailure::kBadGzip: return "damaged gzip data";
    case ReadFailure::kNone: break;
  }
  return "";
}

}  // namespace fileio
