#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Large enough that a refill is rare, and always more than one longest line
// plus its line feed, so that a full buffer without a line feed means the
// line is too long.
#ifdef ORTHO_FUZZ_BUFFERS
// Fuzzing builds use the smallest buffers that work, so that short inputs
// cross their ends.
constexpr size_t text_capacity = size_t{1} << 17;
constexpr size_t raw_capacity = size_t{1} << 12;
#else
constexpr size_t text_capacity = size_t{1} << 20;
constexpr size_t raw_capacity = size_t{256} << 10;
#endif
static_assert(text_capacity > max_line_bytes + 1);

ssize_t read_some(int fd, char* to, size_t count) {
  for (;;) {
    ssize_t got = ::read(fd, to, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

void fail(line_reader& reader, read_failure failure) {
  reader.failure = failure;
  reader.text_end = true;
}

void fill_plain(line_reader& reader) {
  ssize_t got = read_some(reader.fd, reader.text.data() + reader.end, reader.text.size() - reader.end);
  if (got < 0) {
    fail(reader, read_failure::io_error);
  } else if (got == 0) {
    reader.text_end = true;
  } else {
    reader.end += static_cast<size_t>(got);
  }
}

// Refills the compressed bytes when inflate has used them all.
void fill_raw(line_reader& reader) {
  ssize_t got = read_some(reader.fd, reader.raw.data(), reader.raw.size());
  if (got < 0) {
    fail(reader, read_failure::io_error);
  } else if (got == 0) {
    reader.raw_end = true;
  } else {
    reader.zs.next_in = reinterpret_cast<Bytef*>(reader.raw.data());
    reader.zs.avail_in = static_cast<uInt>(got);
  }
}

// Inflates until some text comes out or the text ends. Every turn of the loop
// consumes input, produces text or ends, so a damaged or truncated stream can
// never make it spin.
void fill_gzip(line_reader& reader) {
  z_stream& zs = reader.zs;
  const size_t before = reader.end;
  while (reader.end == before && !reader.text_end) {
    if (zs.avail_in == 0 && !reader.raw_end) {
      fill_raw(reader);
      if (reader.text_end) return;
    }
    if (reader.member_done) {
      // Concatenated gzip files are one text; anything else after a member
      // must be another member, or inflate reports the damage.
      if (zs.avail_in == 0) {
        if (reader.raw_end) reader.text_end = true;
        continue;
      }
      inflateReset(&zs);
      reader.member_done = false;
    }
    zs.next_out = reinterpret_cast<Bytef*>(reader.text.data() + reader.end);
    zs.avail_out = static_cast<uInt>(reader.text.size() - reader.end);
    int status = inflate(&zs, Z_NO_FLUSH);
    reader.end = reader.text.size() - zs.avail_out;
    if (status == Z_STREAM_END) {
      reader.member_done = true;
    } else if (status == Z_BUF_ERROR) {
      // No progress: fine while more input can come, a truncated stream otherwise.
      if (zs.avail_in == 0 && reader.raw_end) fail(reader, read_failure::bad_gzip);
    } else if (status != Z_OK) {
      fail(reader, read_failure::bad_gzip);
    }
  }
}

std::string_view line_text(const char* start, size_t length) {
  if (const void* nul = std::memchr(start, '\0', length)) {
    length = static_cast<size_t>(static_cast<const char*>(nul) - start);
  }
  if (length > 0 && start[length - 1] == '\r') --length;
  return std::string_view(start, length);
}

}  // namespace

bool open_lines(line_reader& reader, const std::string& path) {
  close_lines(reader);
  reader.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader.fd < 0) return false;
  struct stat st;
  if (::fstat(reader.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close_lines(reader);
    return false;
  }
  reader.text.resize(text_capacity);
  // A pipe may hand over fewer bytes than asked for: keep reading until the
  // two bytes that tell a gzip file are there (or the file ends).
  while (reader.end < 2 && !reader.text_end) fill_plain(reader);
  const auto* first = reinterpret_cast<const unsigned char*>(reader.text.data());
  if (reader.end >= 2 && first[0] == 0x1f && first[1] == 0x8b) {
    reader.gzip = true;
    reader.raw.resize(std::max(raw_capacity, reader.end));
    std::memcpy(reader.raw.data(), reader.text.data(), reader.end);
    reader.zs.next_in = reinterpret_cast<Bytef*>(reader.raw.data());
    reader.zs.avail_in = static_cast<uInt>(reader.end);
    reader.raw_end = reader.text_end && reader.failure == read_failure::none;
    reader.end = 0;
    if (reader.failure == read_failure::none) reader.text_end = false;
    if (inflateInit2(&reader.zs, 15 + 16) != Z_OK) {
      fail(reader, read_failure::bad_gzip);
    } else {
      reader.inflating = true;
    }
  } else if (S_ISREG(st.st_mode)) {
    reader.size_hint = static_cast<long long>(st.st_size);
  }
  return true;
}

line_status read_line(line_reader& reader, std::string_view& text) {
  for (;;) {
    const char* start = reader.text.data() + reader.begin;
    const size_t avail = reader.end - reader.begin;
    const size_t look = std::min(avail, max_line_bytes + 1);
    if (const void* found = std::memchr(start, '\n', look)) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(found) - start);
      reader.begin += length + 1;
      text = line_text(start, length);
      return line_status::line;
    }
    text = std::string_view();
    if (avail > max_line_bytes) return line_status::too_long;
    if (reader.text_end) {
      if (reader.failure != read_failure::none) return line_status::failed;
      reader.begin = reader.end;
      text = line_text(start, avail);
      return line_status::last;
    }
    if (reader.begin > 0) {
      std::memmove(reader.text.data(), start, avail);
      reader.begin = 0;
      reader.end = avail;
    }
    if (reader.gzip) {
      fill_gzip(reader);
    } else {
      fill_plain(reader);
    }
  }
}

void close_lines(line_reader& reader) {
  if (reader.inflating) inflateEnd(&reader.zs);
  if (reader.fd >= 0) ::close(reader.fd);
  reader = line_reader{};
}

const char* failure_text(read_failure failure) {
  switch (failure) {
    case read_failure::io_error: return "read error";
    case read_failure::bad_gzip: return "damaged gzip data";
    case read_failure::none: break;
  }
  return "";
}
