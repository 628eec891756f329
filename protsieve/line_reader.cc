#include "line_reader.h"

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
constexpr size_t kTextCapacity = size_t{1} << 17;
#else
constexpr size_t kTextCapacity = size_t{1} << 20;
#endif
static_assert(kTextCapacity > kMaxLineBytes + 1);

void Fill(LineReader& reader) {
  const size_t got = reader.source.Read(reader.text.data() + reader.end, reader.text.size() - reader.end);
  if (got == 0) reader.text_end = true;
  reader.end += got;
}

std::string_view LineText(const char* start, size_t length) {
  if (const void* nul = std::memchr(start, '\0', length)) {
    length = static_cast<size_t>(static_cast<const char*>(nul) - start);
  }
  if (length > 0 && start[length - 1] == '\r') --length;
  return std::string_view(start, length);
}

}  // namespace

bool OpenLines(LineReader& reader, const std::string& path) {
  CloseLines(reader);
  if (!reader.source.Open(path).ok()) return false;
  if (reader.source.is_directory()) {
    CloseLines(reader);
    return false;
  }
  reader.text.resize(kTextCapacity);
  Fill(reader);
  if (reader.source.regular_size() >= 0 && !reader.source.compressed()) {
    reader.size_hint = reader.source.regular_size();
  }
  return true;
}

LineStatus ReadLine(LineReader& reader, std::string_view& text) {
  for (;;) {
    const char* start = reader.text.data() + reader.begin;
    const size_t avail = reader.end - reader.begin;
    const size_t look = std::min(avail, kMaxLineBytes + 1);
    if (const void* found = std::memchr(start, '\n', look)) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(found) - start);
      reader.begin += length + 1;
      text = LineText(start, length);
      return LineStatus::kLine;
    }
    text = std::string_view();
    if (avail > kMaxLineBytes) return LineStatus::kTooLong;
    if (reader.text_end) {
      if (reader.source.failure() != fileio::ReadFailure::kNone) return LineStatus::kFailed;
      reader.begin = reader.end;
      text = LineText(start, avail);
      return LineStatus::kLast;
    }
    if (reader.begin > 0) {
      std::memmove(reader.text.data(), start, avail);
      reader.begin = 0;
      reader.end = avail;
    }
    Fill(reader);
  }
}

void CloseLines(LineReader& reader) {
  reader.source.Close();
  reader.text.clear();
  reader.begin = reader.end = 0;
  reader.text_end = false;
  reader.size_hint = -1;
}

}  // namespace protsieve
