// The target's ortholog table over the run: locked before it is read (shared
// when the run only reads it, exclusive when the run appends to it), what its
// reading learnt about its end, and the append of the added block.
#pragma once

#include <string>

#include "files.h"
#include "out_file.h"
#include "table_lock.h"

namespace orthograft {

class TargetTable {
 public:
  // Locks the table at `path`, for appending when `appends`, telling on
  // standard error what locking does (a wait, a rolled-back append). A table
  // that is no regular file (or does not exist) is not locked: it is then
  // read and appended to by path.
  void Lock(const std::string& path, bool appends);

  // Places `reader` on the locked table's own descriptor (reading through
  // another would drop the lock when closed); false when the table is not
  // locked and must be opened by path.
  bool OpenReader(LineReader& reader) const;

  // Records what reading the table learnt: whether it is gzip-compressed, and
  // whether it ends with a line that lacks its line feed.
  void SetEnd(bool compressed, bool ends_open);
  bool compressed() const { return compressed_; }
  bool ends_open() const { return ends_open_; }

  // Opens `out` to append a block to the table at `path`: under the lock with
  // a journal when the table is locked for appending, by path otherwise; a
  // compressed table gets a new gzip member, and a table that ends open gets
  // the line feed its last line lacks. False when it cannot be opened. The
  // append is complete once `out` is committed.
  bool StartAppend(fileio::OutFile& out, const std::string& path);

  // Releases the lock. Safe to call at any time.
  void Release();

 private:
  fileio::LockedTable lock_;
  bool compressed_ = false;
  bool ends_open_ = false;
};

extern TargetTable target_table;

}  // namespace orthograft
