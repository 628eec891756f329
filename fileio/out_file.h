// The writers of both programs. A replaced file (tables, matrices, FASTA,
// status and duplicate files) is written to a temporary file beside the file
// it replaces and renamed over it only when complete and synced, so that the
// old file stays whole until the new one is; devices and FIFOs are written in
// place. An append to a locked table (table_lock.h) is journaled: until it is
// committed, a failure cuts the table back to its length before the append.
// Every write, the sync and the close are checked.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "result.h"

struct z_stream_s;

namespace fileio {

class OutFile {
 public:
  OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile();  // discards what was not committed (a failure or an exception)

  // Opens `path` to be replaced. Fails, leaving nothing behind, where a plain
  // open for writing would fail: a missing folder, a folder given as the
  // file, a file the user may not write to.
  Result OpenReplace(const std::string& path);

  // Opens `path` for appending, without lock or journal: for tables that are
  // no regular files (devices). A FIFO or a folder is refused.
  Result OpenAppend(const std::string& path);

  // Appends through `fd` (which stays open and is not this file's) from
  // offset `base`, the length of the file before the append. The journal at
  // `journal_path`, written and synced by the caller, is removed once the
  // append is committed or rolled back; a failed roll-back leaves it for the
  // next run.
  Result OpenJournaledAppend(int fd, off_t base, const std::string& journal_path);

  // Makes everything written from now on one gzip member. Fails when zlib
  // cannot start one.
  Result StartGzipMember();

  // Queues `text`, writing the buffer out when it is large. A failure sticks:
  // later writes are dropped, and failed() and Finish tell.
  void Write(std::string_view text);
  bool failed() const { return !failure_.ok(); }

  // Writes what is queued, syncs the data of a regular file and closes the
  // file: it is complete, though not yet in place. A failed journaled append
  // is rolled back. A second call gives the first one's result.
  Result Finish();

  // Finishes the file when that was not done, then puts it in place: renames
  // a replaced file over the old one and syncs the folder (a failure then
  // names "rename": the file could not be created), removes the journal of an
  // append, and does nothing more for a file written in place.
  Result Commit();

  // Closes the file and removes its temporary file; the old file stays as it
  // was. An uncommitted journaled append is rolled back. Safe at any time.
  void Discard();

 private:
  enum class Mode { kClosed, kReplace, kInPlace, kJournaled };

  void WriteBuffer();
  void Deflate(std::string_view text, int flush);
  void EndGzip();
  Result MakeTemporary(mode_t mode);
  void RollBack();

  std::string final_path_;  // the file being replaced: the path with its links followed
  std::string temp_path_;   // the temporary file while it exists
  int fd_ = -1;
  bool owns_fd_ = true;     // a journaled append writes through the lock holder's fd
  Mode mode_ = Mode::kClosed;
  bool finished_ = false;
  Result failure_;          // the first failure of a write, the sync or the close
  std::unique_ptr<z_stream_s> zs_;  // while a gzip member is written
  std::string buffer_;
  off_t append_base_ = 0;     // a journaled append: the table's length before it
  std::string journal_path_;  // a journaled append: the journal to remove when done
};

}  // namespace fileio
