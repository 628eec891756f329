/*
 * Carries one table through locking, reading and the append of a block, falling back to the plain
 * path when no lock is held. SetEnd must come before StartAppend, which acts on the recorded
 * compression and unfinished last line.
 */
#include "target_table.h"

#include <cstdio>
#include <cstring>

#include "console.h"

namespace orthograft {

TargetTable target_table;

namespace {

std::string LockMessage(const fileio::LockEvent& event, const std::string& path) {
  const std::string why = std::strerror(event.failure.error());
  switch (event.kind) {
    case fileio::LockEvent::kWaiting: return "waiting for the lock on " + path;
    case fileio::LockEvent::kNotLocked: return "can't lock " + path + " (" + why + "), going on without the lock";
    case fileio::LockEvent::kRolledBack: return "rolled back an incomplete append to " + path;
    case fileio::LockEvent::kRollBackFailed: return "can't roll back the incomplete append to " + path + " (" + why + ")";
    case fileio::LockEvent::kRemovedStaleJournal:
      return "removed a journal that does not match " + path + ": the table was left as it is";
  }
  // Reached only for a kind that the switch does not list.
  return {};
}

}  // namespace

void TargetTable::Lock(const std::string& path, bool appends) {
  // Told as it happens: a run that waits says so while it waits.
  auto tell = [&path](const fileio::LockEvent& event) {
    PutLine(stderr, LockMessage(event, path));
  };
  lock_.Lock(path, appends ? fileio::TableUse::kAppend : fileio::TableUse::kRead, tell);
}

bool TargetTable::OpenReader(LineReader& reader) const {
  if (!lock_.locked()) return false;
  OpenReaderOnTable(reader, lock_);
  return true;
}

void TargetTable::SetEnd(bool compressed, bool ends_open) {
  compressed_ = compressed;
  ends_open_ = ends_open;
}

bool TargetTable::StartAppend(fileio::OutFile& out, const std::string& path) {
  // A table locked for reading only is not writable here, so it takes the by-path branch too.
  if (lock_.writable()) {
    if (!lock_.StartAppend(out, compressed_).ok()) return false;
  } else {
    if (!out.OpenAppend(path).ok()) return false;
    if (compressed_) out.StartGzipMember();  // a failure sticks to `out`
  }
  // A last row without its line feed would otherwise run into the block.
  if (ends_open_) out.Write("\n");
  return true;
}

// After an append, call this once `out` is committed, so that the lock covers the whole block.
void TargetTable::Release() { lock_.Unlock(); }

}  // namespace orthograft
