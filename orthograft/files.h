// The one reading layer and the one writing layer of orthograft.
#pragma once

#include <sys/types.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads a file line by line through one large buffer. Files whose first two
// bytes are 1f 8b are gzip-compressed and read decompressed. Pipes and other
// non-seekable files read like regular ones.
struct LineReader {
  int fd = -1;
  bool compressed = false;
  bool at_end = false;     // the raw file has been read to its end
  bool error = false;      // a read or decompression error happened
  bool inflating = false;  // a gzip member is open
  z_stream zs{};
  std::vector<char> raw;   // compressed bytes waiting for inflate
  size_t raw_begin = 0, raw_end = 0;
  std::vector<char> buffer;  // text; a line is a view into it
  size_t begin = 0, end = 0;
  bool text_end = false;   // no more text will come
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

// Reads the next line, without its line feed, into `line`; the view stays valid
// until the next call. After kLast or kError, further calls return the same.
LineStatus ReadLine(LineReader& reader, std::string_view& line);

void CloseReader(LineReader& reader);

// Writes a file through a large buffer, detecting every failure. A file that
// replaces a regular file (or none) is written to a temporary file in the same
// folder and renamed over the old one when complete; devices and FIFOs are
// written in place; an appended file is cut back to its old length on failure.
struct OutFile {
  std::string path;
  std::string temp_path;  // empty when writing in place
  int fd = -1;
  bool append = false;
  bool created = false;  // appending to a file that did not exist
  off_t original_size = 0;
  bool failed = false;
  bool gzip = false;  // append one gzip member holding what is written
  z_stream zs{};
  std::string buffer;
};

enum class OutMode { kReplace, kAppend };

// Opens `path` for writing; false when it cannot be opened (missing folder,
// a directory, no permission, a FIFO to append to). With `gzip_member`, what is written is
// compressed into a new gzip member.
bool OpenOut(OutFile& out, const std::string& path, OutMode mode, bool gzip_member = false);

// Queues `text` for writing.
void WriteOut(OutFile& out, std::string_view text);

// Writes what is left, closes and (when replacing) renames the file into
// place. False when any write or the close failed; the old file is then left
// as it was (a replaced file untouched, an appended one cut back).
bool CloseOut(OutFile& out);
