#include "files.h"

#include <cstring>

namespace orthograft {

namespace {
#ifdef ORTHO_FUZZ_BUFFERS
// Fuzzing builds read through small buffers, so that short inputs cross
// their ends and lines outgrow them.
constexpr size_t kChunk = 1 << 12;
#else
constexpr size_t kChunk = 1 << 20;
#endif

void Start(LineReader& r) {
  r.buffer.resize(kChunk);
  r.begin = r.end = 0;
  r.text_end = false;
  r.ended_with_newline = true;
  r.text_bytes = 0;
  r.compressed = false;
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
  size_t got = r.source.Read(r.buffer.data() + r.end, r.buffer.size() - r.end);
  r.compressed = r.source.compressed();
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
  Start(r);
  return r.source.Open(path).ok();
}

void OpenReaderOnTable(LineReader& r, const fileio::LockedTable& table) {
  Start(r);
  table.OpenSource(r.source);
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
  if (r.source.failure() != fileio::ReadFailure::kNone) {
    line = {};
    return LineStatus::kError;
  }
  line = std::string_view(r.buffer.data() + r.begin, r.end - r.begin);
  r.begin = r.end;
  return LineStatus::kLast;
}

void CloseReader(LineReader& r) { r.source.Close(); }

}  // namespace orthograft
