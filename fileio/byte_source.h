// The byte source under every reader of both programs: a file, pipe or
// device read in large chunks, gzip-compressed input (recognised by its first
// two bytes, any number of members) handed out decompressed, interrupted
// reads retried, and a read error or damaged compressed data kept apart from
// the end of the input. Lines are the readers' business, not this layer's.
#pragma once

#include <sys/types.h>
#include <zlib.h>

#include <cstddef>
#include <string>
#include <vector>

namespace fileio {

enum class ReadFailure { kNone, kIo, kBadGzip };

struct ByteSource {
  int fd = -1;
  bool owns_fd = true;     // false: the fd belongs to a lock holder and stays open
  bool directory = false;  // what fstat said at open
  bool regular = false;
  off_t size = 0;          // of a regular file at open
  bool started = false;    // the first bytes have been looked at
  bool gzip = false;
  bool zs_ready = false;
  bool member_done = false;  // a gzip member ended; another may follow
  z_stream zs{};
  std::vector<char> raw;   // compressed bytes waiting for inflate
  bool raw_end = false;    // the file has been read to its end
  bool ended = false;      // no more bytes will come (end or failure)
  ReadFailure failure = ReadFailure::kNone;

  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ~ByteSource();
};

// Opens `path` for reading (directories open too; reading one fails). False
// when open() fails; errno tells why.
bool OpenSource(ByteSource& source, const std::string& path);

// Reads from `fd`, from its current offset, without ever closing it: the fd
// of a locked table must stay open, as closing any descriptor of a file drops
// the process's record locks on it.
void OpenSourceOnFd(ByteSource& source, int fd);

// Puts up to `size` (at least 2) bytes of text into `to` and returns how many;
// 0 only when no more text will come: at the end of the input, or after a
// failure (then `failure` is set). Text before a failure is handed out first.
size_t ReadSource(ByteSource& source, char* to, size_t size);

// Whether the input turned out to be gzip-compressed; known after the first read.
inline bool IsCompressed(const ByteSource& source) { return source.gzip; }

// Closes the input (an owned fd only). Safe on a source never opened.
void CloseSource(ByteSource& source);

// A short text naming a read failure, for messages: "read error", "damaged gzip data".
const char* FailureText(ReadFailure failure);

}  // namespace fileio
