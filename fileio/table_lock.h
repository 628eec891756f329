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

#include <string>

#include "out_file.h"

namespace fileio {

struct LockedTable {
  std::string path;          // as given, for messages
  std::string journal_path;  // beside the file the path leads to
  int fd = -1;               // closing it drops the lock
  bool writable = false;     // open for appending, under the exclusive lock

  LockedTable() = default;
  LockedTable(LockedTable&& other) noexcept;
  LockedTable& operator=(LockedTable&& other) noexcept;  // releases the lock held before
  ~LockedTable();
};

enum class TableUse { kRead, kAppend };

// Opens the table at `path` and locks it, shared for kRead and exclusive for
// kAppend (when the user may not write to it, shared), waiting as long as
// another run holds it and saying so once on standard error. An incomplete
// append found in a journal is rolled back first, with a line on standard
// error. False when the table does not exist or is no regular file: then it
// is read and written by path like any other file, without lock.
bool LockTable(LockedTable& table, const std::string& path, TableUse use);

// Releases the lock and closes the table. Safe to call at any time.
void UnlockTable(LockedTable& table);

// Starts an append to a table locked for appending: writes and syncs the
// journal, then places `out` at the table's end. With `gzip_member` what is
// written becomes a new gzip member. False when the journal cannot be written
// (the table is then untouched).
bool OpenAppend(OutFile& out, LockedTable& table, bool gzip_member);

// Opens `path` for appending without lock or journal, for tables that are no
// regular files (devices); a FIFO or a folder is refused. False, with errno,
// when it cannot be opened.
bool OpenAppendUnlocked(OutFile& out, const std::string& path, bool gzip_member);

// Writes what is queued and syncs the table, then removes the journal. False
// when a write or the sync failed: the table is then cut back to its length
// before this append (never shorter) and the journal removed.
bool FinishAppend(OutFile& out);

// Cuts the table back to its length before the append and removes the
// journal; when the cut itself fails the journal stays, for the next run.
void RollBackAppend(OutFile& out);

}  // namespace fileio
