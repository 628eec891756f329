// The byte source under every reader of both programs: a file, pipe or
// device read in large chunks, gzip-compressed input (recognised by its first
// two bytes, any number of members) handed out decompressed, interrupted
// reads retried, and a read error or damaged compressed data kept apart from
// the end of the input. Lines are the readers' business, not this layer's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "result.h"

struct z_stream_s;

namespace fileio {

enum class ReadFailure { kNone, kIo, kBadGzip };

class ByteSource {
 public:
  ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ~ByteSource();

  // Opens `path` for reading (directories open too; reading one fails). A
  // failure names "open".
  Result Open(const std::string& path);

  // Reads from `fd`, from its current offset, without ever closing it: the fd
  // of a locked table must stay open, as closing any descriptor of a file drops
  // the process's record locks on it.
  void OpenOnFd(int fd);

  // Puts up to `size` (at least 2) bytes of text into `to` and returns how many;
  // 0 only when no more text will come: at the end of the input, or after a
  // failure (then failure() says which). Text before a failure is handed out first.
  size_t Read(char* to, size_t size);

  // Whether the input turned out to be gzip-compressed; known after the first read.
  bool compressed() const { return gzip_; }
  // What fstat said at open: a folder, and the size of a regular file (-1
  // for anything that is not one).
  bool is_directory() const { return directory_; }
  long long regular_size() const { return regular_size_; }
  // Why reading stopped early, or kNone.
  ReadFailure failure() const { return failure_; }

  // Closes the input (an owned fd only). Safe on a source never opened.
  void Close();

 private:
  size_t Start(char* to, size_t size);
  size_t ReadPlain(char* to, size_t size);
  size_t Inflate(char* to, size_t size);
  void FillRaw();
  void Fail(ReadFailure failure);
  void Describe();

  int fd_ = -1;
  bool owns_fd_ = true;     // false: the fd belongs to a lock holder and stays open
  bool directory_ = false;
  long long regular_size_ = -1;
  bool started_ = false;    // the first bytes have been looked at
  bool gzip_ = false;
  bool member_done_ = false;  // a gzip member ended; another may follow
  std::unique_ptr<z_stream_s> zs_;  // while a gzip input is read
  std::vector<char> raw_;   // compressed bytes waiting for inflate
  bool raw_end_ = false;    // the file has been read to its end
  bool ended_ = false;      // no more bytes will come (end or failure)
  ReadFailure failure_ = ReadFailure::kNone;
};

// A short text naming a read failure, for messages: "read error", "damaged gzip data".
const char* FailureText(ReadFailure failure);

}  // namespace fileio
