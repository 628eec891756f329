#include "byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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

}  // namespace

Result FailureOf(const char* call) { return Result(call, errno); }

ByteSource::ByteSource() = default;

ByteSource::~ByteSource() { Close(); }

void ByteSource::Fail(ReadFailure failure) {
  failure_ = failure;
  ended_ = true;
}

// Reads plain bytes into `to`; 0 at the end or on failure.
size_t ByteSource::ReadPlain(char* to, size_t size) {
  ssize_t got = ReadSome(fd_, to, size);
  if (got < 0) {
    Fail(ReadFailure::kIo);
    return 0;
  }
  if (got == 0) ended_ = true;
  return static_cast<size_t>(got);
}

// Refills the compressed bytes once inflate has used them all.
void ByteSource::FillRaw() {
  ssize_t got = ReadSome(fd_, raw_.data(), raw_.size());
  if (got < 0) {
    Fail(ReadFailure::kIo);
  } else if (got == 0) {
    raw_end_ = true;
  } else {
    zs_->next_in = reinterpret_cast<Bytef*>(raw_.data());
    zs_->avail_in = static_cast<uInt>(got);
  }
}

// Inflates until some text comes out or the text ends. Every turn consumes
// input, produces text or ends, so damaged or truncated data cannot make it
// spin. Concatenated members are one text; anything else after a member must
// be another member, or inflate reports the damage.
size_t ByteSource::Inflate(char* to, size_t size) {
  z_stream& zs = *zs_;
  size_t produced = 0;
  while (produced == 0 && !ended_) {
    if (zs.avail_in == 0 && !raw_end_) {
      FillRaw();
      if (ended_) break;
    }
    if (member_done_) {
      if (zs.avail_in == 0) {
        if (raw_end_) ended_ = true;
        continue;
      }
      inflateReset(&zs);
      member_done_ = false;
    }
    zs.next_out = reinterpret_cast<Bytef*>(to);
    zs.avail_out = static_cast<uInt>(size);
    int status = inflate(&zs, Z_NO_FLUSH);
    produced = size - zs.avail_out;
    if (status == Z_STREAM_END) {
      member_done_ = true;
    } else if (status == Z_BUF_ERROR) {
      // No progress: fine while more input can come, truncated data otherwise.
      if (zs.avail_in == 0 && raw_end_) Fail(ReadFailure::kBadGzip);
    } else if (status != Z_OK) {
      Fail(ReadFailure::kBadGzip);
    }
  }
  return produced;
}

// Reads the first bytes into `to` and decides whether the input is
// compressed. A pipe may hand over one byte at a time, so read until the two
// bytes that tell are there. Returns the plain bytes to hand out.
size_t ByteSource::Start(char* to, size_t size) {
  started_ = true;
  size_t got = 0;
  while (got < 2 && !ended_) got += ReadPlain(to + got, size - got);
  const auto* first = reinterpret_cast<const unsigned char*>(to);
  if (got < 2 || first[0] != 0x1f || first[1] != 0x8b) return got;
  gzip_ = true;
  raw_.resize(got > kRawCapacity ? got : kRawCapacity);
  std::memcpy(raw_.data(), to, got);
  auto zs = std::make_unique<z_stream>();
  if (inflateInit2(zs.get(), 16 + MAX_WBITS) != Z_OK) {
    Fail(ReadFailure::kBadGzip);
    return 0;
  }
  zs_ = std::move(zs);
  zs_->next_in = reinterpret_cast<Bytef*>(raw_.data());
  zs_->avail_in = static_cast<uInt>(got);
  if (ended_ && failure_ == ReadFailure::kNone) {
    ended_ = false;
    raw_end_ = true;
  }
  return ended_ ? 0 : Inflate(to, size);
}

void ByteSource::Describe() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return;
  directory_ = S_ISDIR(st.st_mode);
  if (S_ISREG(st.st_mode)) regular_size_ = static_cast<long long>(st.st_size);
}

Result ByteSource::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return FailureOf("open");
  Describe();
  return {};
}

void ByteSource::OpenOnFd(int fd) {
  Close();
  fd_ = fd;
  owns_fd_ = false;
  Describe();
}

size_t ByteSource::Read(char* to, size_t size) {
  if (!started_) return Start(to, size);
  if (ended_) return 0;
  return gzip_ ? Inflate(to, size) : ReadPlain(to, size);
}

void ByteSource::Close() {
  if (zs_) inflateEnd(zs_.get());
  zs_.reset();
  if (fd_ >= 0 && owns_fd_) ::close(fd_);
  fd_ = -1;
  owns_fd_ = true;
  directory_ = started_ = gzip_ = member_done_ = false;
  regular_size_ = -1;
  raw_.clear();
  raw_end_ = ended_ = false;
  failure_ = ReadFailure::kNone;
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
