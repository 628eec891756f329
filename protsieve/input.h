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
inline constexpr size_t max_line_bytes = 65535;

// A file opened for line reads, through the byte source both programs share
// (gzip recognised by its first bytes; pipes read like regular files).
struct line_reader {
  fileio::ByteSource source;
  std::vector<char> text;  // decompressed (or plain) bytes; lines are views into it
  size_t begin = 0, end = 0;
  bool text_end = false;   // no more text will come
  long long size_hint = -1;  // size of a plain regular file, -1 when unknown
};

enum class line_status {
  line,      // a line ended by a line feed
  last,      // the read met the end of the file; the text before it (may be empty)
  too_long,  // more than max_line_bytes bytes came before the line feed or the end
  failed,    // the file could not be read (or decompressed) here; see `source.failure()`
};

// Opens `path` for reading; false when it cannot be opened or names a directory.
bool open_lines(line_reader& reader, const std::string& path);

// Reads the next line into `text`, which stays valid until the next call: the
// line's bytes up to its first NUL, with one trailing carriage return removed.
line_status read_line(line_reader& reader, std::string_view& text);

// Closes the file; safe to call on a reader that was never opened.
void close_lines(line_reader& reader);

// A short text naming the kind of read failure, for messages.
inline const char* failure_text(const line_reader& reader) { return fileio::FailureText(reader.source.failure()); }

}  // namespace protsieve
