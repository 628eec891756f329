// The writing layer of protsieve: output files through large buffers, every
// write and close checked, and the console.
#pragma once

#include <string>
#include <string_view>

// A file being written. A path that names a regular file (or nothing) is
// written to a temporary file in the same folder, which replaces the old file
// only when committed; a device or FIFO is written in place.
struct out_file {
  std::string path;       // the path as given, for messages
  std::string target;     // the file the temporary file replaces
  std::string temp_path;  // empty when writing in place
  int fd = -1;
  bool failed = false;    // a write failed; later writes are dropped
  std::string buffer;
};

// Opens `path` for writing; false when it cannot be created (missing folder,
// a directory, a path through a regular file), with nothing left behind.
bool create_out(out_file& out, const std::string& path);

// Queues `text`; writes the buffer out when it is large. Check `failed`.
void put(out_file& out, std::string_view text);

// Writes what is queued and closes the file; false when any write or the close failed.
bool finish_out(out_file& out);

// Renames the finished temporary file over its target; false when that fails.
bool commit_out(out_file& out);

// Closes the file if open and removes its temporary file; the target stays as it was.
void discard_out(out_file& out);

// Appends `value` right-aligned in a field of `width` (a wider number is written whole).
void append_right(std::string& to, long long value, int width);

// Appends `value` left-aligned in a field of `width`.
void append_left(std::string& to, long long value, int width);

// Appends `text` left-aligned in a field of `width` (a longer text is written whole).
void append_left(std::string& to, std::string_view text, int width);

// Writes `text` to standard output.
void say(std::string_view text);

// Ends the console line: a line feed, then a flush.
void end_line();

// Writes `text`, then ends the console line.
void say_line(std::string_view text);
