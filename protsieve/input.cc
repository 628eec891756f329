#include "input.h"

#include <algorithm>
#include <cstring>

namespace protsieve {

namespace {

// Large enough that a refill is rare, and always more than one longest line
// plus its line feed, so that a full buffer without a line feed means the
// line is too long.
#ifdef ORTHO_FUZZ_BUFFERS
// Fuzzing builds use the smallest buffer that works, so that short inputs
// cross its end.
constexpr size_t text_capacity = size_t{1} << 17;
#else
constexpr size_t text_capacity = size_t{1} << 20;
#endif
static_assert(text_capacity > max_line_bytes + 1);

void fill(line_reader& reader) {
  const size_t got = reader.source.Read(reader.text.data() + reader.end, reader.text.size() - reader.end);
  if (got == 0) reader.text_end = true;
  reader.end += got;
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
  if (!reader.source.Open(path).ok()) return false;
  if (reader.source.is_directory()) {
    close_lines(reader);
    return false;
  }
  reader.text.resize(text_capacity);
  fill(reader);
  if (reader.source.regular_size() >= 0 && !reader.source.compressed()) {
    reader.size_hint = reader.source.regular_size();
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
      if (reader.source.failure() != fileio::ReadFailure::kNone) return line_status::failed;
      reader.begin = reader.end;
      text = line_text(start, avail);
      return line_status::last;
    }
    if (reader.begin > 0) {
      std::memmove(reader.text.data(), start, avail);
      reader.begin = 0;
      reader.end = avail;
    }
    fill(reader);
  }
}

void close_lines(line_reader& reader) {
  reader.source.Close();
  reader.text.clear();
  reader.begin = reader.end = 0;
  reader.text_end = false;
  reader.size_hint = -1;
}

}  // namespace protsieve
