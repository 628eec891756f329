// orthograft's line reader, on the byte source both programs share: lines of
// any length, a carriage return kept where the line rules keep it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "table_lock.h"

namespace orthograft {

struct LineReader {
  fileio::ByteSource source;
  bool compressed = false;
  std::vector<char> buffer;  // text; a line is a view into it
  size_t begin = 0, end = 0;
  bool text_end = false;           // no more text will come
  bool ended_with_newline = true;  // the text seen so far ends with a line feed (or is empty)
  uint64_t text_bytes = 0;
};

enum class LineStatus {
  kLine,   // a line ended by a line feed
  kLast,   // the text before the end of the file, without line feed (may be empty)
  kError,  // the file could not be read (or decompressed) completely
};

// Opens `path` for reading; false when it cannot be opened.
bool OpenReader(LineReader& reader, const std::string& path);

// Reads the locked table from its start, through the lock's own descriptor.
void OpenReaderOnTable(LineReader& reader, const fileio::LockedTable& table);

// Reads the next line, without its line feed, into `line`; the view stays valid
// until the next call. After kLast or kError, further calls return the same.
LineStatus ReadLine(LineReader& reader, std::string_view& line);

void CloseReader(LineReader& reader);

}  // namespace orthograft
