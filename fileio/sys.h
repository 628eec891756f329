// System-call helpers shared by the writers and the table lock.
#pragma once

#include <string>

namespace fileio {

// Writes all of [data, data + size), retrying interrupted and short writes;
// false on the first failure (errno tells why).
bool WriteAll(int fd, const char* data, size_t size);

// The folder part of `path`, with its final slash ("" for a bare name).
std::string FolderOf(const std::string& path);

// Follows symbolic links from `path` to the file they end at, which need not
// exist (a dangling link's target). Gives `path` itself when it is no link,
// and the path reached so far after 40 links (a loop fails later, at open).
std::string FollowLinks(const std::string& path);

// Makes the entries of the folder holding `path` durable (a rename into it, a
// removal); failures are ignored: some file systems cannot sync a folder.
void SyncFolderOf(const std::string& path);

// The process's file creation mask, without changing it for good.
unsigned CurrentUmask();

// fchmod(2), through which the writers set a new file's mode; a test can make
// it fail, as a file system may (EPERM, EROFS), with FailFchmodWith.
int Fchmod(int fd, unsigned mode);

// For tests: every later Fchmod fails with errno `error`; 0 ends that.
void FailFchmodWith(int error);

}  // namespace fileio
