// protsieve's line reader, on the byte source both programs share: species
// lists and FASTA files, lines of at most 65,535 bytes, NUL and CR rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"

namespace protsieve {

// The longest line text a read may hold; a longer line is an error of its file.
inline constexpr size_t kMaxLineBytes = 65535;

// A file opened for line reads, through the byte source both programs share
// (gzip recognised by its first bytes; pipes read like regular files).
struct LineReader {
  fileio::ByteSource source;
  std::vector<char> text;  // decompressed (or plain) bytes; lines are views into it
  size_t begin = 0, end = 0;
  bool text_end = false;   // no more text will come
  long long size_hint = -1;  // size of a plain regular file, -1 when unknown
};

enum class LineStatus {
  kLine,     // a line ended by a line feed
  kLast,     // the read met the end of the file; the text before it (may be empty)
  kTooLong,  // more than kMaxLineBytes bytes came before the line feed or the end
  kFailed,   // the file could not be read (or decompressed) here; see `source.failure()`
};

// Opens `path` for reading; false when it cannot be opened or names a directory.
bool OpenLines(LineReader& reader, const std::string& path);

// Reads the next line into `text`, which stays valid until the next call: the
// line's bytes up to its first NUL, with one trailing carriage return removed.
LineStatus ReadLine(LineReader& reader, std::string_view& text);

// Closes the file; safe to call on a reader that was never opened.
void CloseLines(LineReader& reader);

// A short text naming the kind of read failure, for messages.
inline const char* FailureText(const LineReader& reader) { return fileio::FailureText(reader.source.failure()); }

}  // namespace protsieve
