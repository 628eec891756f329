#include "target_table.h"

TargetTable target_table;

void TargetTable::Lock(const std::string& path, bool appends) {
  locked_ = fileio::LockTable(lock_, path, appends ? fileio::TableUse::kAppend : fileio::TableUse::kRead);
}

bool TargetTable::OpenReader(LineReader& reader) const {
  if (!locked_) return false;
  OpenReaderOnFd(reader, lock_.fd);
  return true;
}

void TargetTable::SetEnd(bool compressed, bool ends_open) {
  compressed_ = compressed;
  ends_open_ = ends_open;
}

bool TargetTable::StartAppend(fileio::OutFile& out, const std::string& path) {
  const bool opened = locked_ && lock_.writable ? fileio::OpenAppend(out, lock_, compressed_)
                                                : fileio::OpenAppendUnlocked(out, path, compressed_);
  if (!opened) return false;
  // A last row without its line feed would otherwise run into the block.
  if (ends_open_) fileio::Write(out, "\n");
  return true;
}

bool TargetTable::FinishAppend(fileio::OutFile& out) { return fileio::FinishAppend(out); }

void TargetTable::Release() {
  fileio::UnlockTable(lock_);
  locked_ = false;
}
