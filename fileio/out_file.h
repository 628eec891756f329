// The writers of both programs. A replaced file (tables, matrices, FASTA,
// status and duplicate files) is written to a temporary file beside the file
// it replaces and renamed over it only when complete and synced, so that the
// old file stays whole until the new one is; devices and FIFOs are written in
// place. Appends to a locked table are in table_lock.h. Every write, the sync
// and the close are checked.
#pragma once

#include <sys/types.h>
#include <zlib.h>

#include <string>
#include <string_view>

namespace fileio {

enum class OutKind { kClosed, kReplace, kInPlace, kAppend };

struct OutFile {
  std::string path;        // as given, for messages
  std::string final_path;  // the file being replaced: `path` with its links followed
  std::string temp_path;   // the temporary file while it exists
  int fd = -1;
  bool owns_fd = true;     // an append writes through the lock holder's fd
  OutKind kind = OutKind::kClosed;
  bool failed = false;     // a write failed; later writes are dropped
  bool gzip = false;       // what is written becomes one gzip member
  z_stream zs{};
  std::string buffer;
  off_t append_base = 0;     // an append: the table's length before it
  std::string journal_path;  // an append: the journal to remove when done

  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile();  // discards what was not committed (a failure or an exception)
};

// Opens `path` to be replaced. False, with errno telling why and nothing left
// behind, where a plain open for writing would fail: a missing folder, a
// folder given as the file, a file the user may not write to.
bool OpenReplace(OutFile& out, const std::string& path);

// Queues `text`, writing the buffer out when it is large. Check `failed`.
void Write(OutFile& out, std::string_view text);

// Writes what is queued, syncs the data of a regular file and closes it.
// False when any write, the sync or the close failed.
bool FinishOut(OutFile& out);

// Renames the finished temporary file over the file it replaces and syncs the
// folder; true at once for a file written in place. False when the rename
// fails: the file could not be created.
bool CommitOut(OutFile& out);

// Closes the file and removes its temporary file; the old file stays as it
// was. An unfinished append is rolled back. Safe to call at any time.
void DiscardOut(OutFile& out);

// Starts a gzip member that takes everything written from now on; false
// when zlib cannot start one.
bool StartGzipMember(OutFile& out);

}  // namespace fileio
