/*
 * Wraps POSIX calls for writing bytes, resolving paths, syncing folders and setting modes,
 * reporting failures through errno or passing over them. FolderOf supplies the folder prefix that
 * FollowLinks and SyncFolderOf build on. State shared between calls is limited to the umask lock
 * and the errno that FailFchmodWith plants for Fchmod.
 */
#include "sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace fileio {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After 300 of 1000 bytes, the next turn writes 700 from data + 300.
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FollowLinks(const std::string& path) {
  std::string at = path;
  std::vector<char> target(4096);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    // readlink cuts a long target silently, so a full buffer may hold a partial path; the link
    // itself is returned instead.
    if (n < 0 || static_cast<size_t>(n) == target.size()) break;
    std::string next(target.data(), static_cast<size_t>(n));
    // A relative target counts from the link's own folder: "d/l" pointing to "../t" becomes
    // "d/../t".
    at = next[0] == '/' ? next : FolderOf(at) + next;
  }
  return at;
}

void SyncFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  // A bare name has an empty folder part, which open would reject, hence ".".
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) != 0) { /* not every file system syncs folders */ }
  ::close(fd);
}

unsigned CurrentUmask() {
  // umask() can only be read by setting it; a second thread creating a file
  // in between would see the wrong mask, so the two calls are one step.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

namespace {
std::atomic<int> fchmod_failure{0};
}  // namespace

int Fchmod(int fd, unsigned mode) {
  if (int error = fchmod_failure.load(std::memory_order_relaxed)) {
    errno = error;
    return -1;
  }
  return ::fchmod(fd, static_cast<mode_t>(mode));
}

void FailFchmodWith(int error) { fchmod_failure.store(error, std::memory_order_relaxed); }

}  // namespace fileio
