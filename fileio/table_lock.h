// The target's ortholog table as a small transactional store, so that runs
// sharing a collection lose nothing. A run that appends holds an exclusive
// POSIX record lock (fcntl, which network file systems also honour) from
// before it reads the table until its append is synced or rolled back; a run
// that only reads holds a shared lock while it reads. Before the first byte
// of a block is appended, a journal beside the table records the table's
// length and a checksum of its last bytes and is synced; whoever takes the
// lock next and finds a journal cuts the table back to that length. Record
// locks belong to the process and fall when any descriptor of the file is
// closed, so the table is read and appended through the lock's own fd.
#pragma once

#include <functional>
#include <string>

#include "byte_source.h"
#include "out_file.h"
#include "result.h"

namespace fileio {

enum class TableUse { kRead, kAppend };

// What happens while a table is locked, told as it happens, so that a wait
// can be shown while it lasts.
struct LockEvent {
  enum Kind {
    kWaiting,              // another run holds a conflicting lock; waiting for it
    kNotLocked,            // the lock could not be taken (`failure`); going on without it
    kRolledBack,           // a journal's incomplete append was cut off the table
    kRollBackFailed,       // cutting it off failed (`failure`); the journal stays
    kRemovedStaleJournal,  // a journal that does not match the table was removed, the table left as it is
  };
  Kind kind;
  Result failure;
};

// What locking did, for the caller to act on after it.
struct LockOutcome {
  bool locked = false;  // false: no regular file (or none at all); it is read and written by path
  bool waited = false;
  bool rolled_back = false;
  bool removed_stale_journal = false;
};

class LockedTable {
 public:
  LockedTable() = default;
  LockedTable(LockedTable&& other) noexcept;
  LockedTable& operator=(LockedTable&& other) noexcept;  // releases the lock held before
  ~LockedTable();

  // Opens the table at `path` and locks it, shared for kRead and exclusive for
  // kAppend (when the user may not write to it, shared), waiting as long as
  // another run holds it. An incomplete append found in a journal is rolled
  // back first. Every event goes to `observe` (when given) as it happens.
  LockOutcome Lock(const std::string& path, TableUse use, const std::function<void(const LockEvent&)>& observe = {});

  // Whether the table is locked, and whether for appending.
  bool locked() const { return fd_ >= 0; }
  bool writable() const { return writable_; }

  // Places `source` at the start of the locked table, reading through the
  // lock's own descriptor. The table must be locked.
  void OpenSource(ByteSource& source) const;

  // Starts an append to a table locked for appending: writes and syncs the
  // journal, then places `out` at the table's end, in its journaled mode.
  // With `gzip_member` what is written becomes a new gzip member. Fails when
  // the journal cannot be written (the table is then untouched).
  Result StartAppend(OutFile& out, bool gzip_member);

  // Releases the lock and closes the table. Safe to call at any time.
  void Unlock();

 private:
  std::string path_;          // as given
  std::string journal_path_;  // beside the file the path leads to
  int fd_ = -1;               // closing it drops the lock
  bool writable_ = false;     // open for appending, under the exclusive lock
};

}  // namespace fileio
