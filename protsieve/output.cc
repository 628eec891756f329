#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t flush_size = size_t{1} << 20;

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

void write_buffer(out_file& out) {
  if (!out.failed && !write_all(out.fd, out.buffer.data(), out.buffer.size())) out.failed = true;
  out.buffer.clear();
}

mode_t creation_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool create_out(out_file& out, const std::string& path) {
  out = out_file{};
  out.path = path;
  out.target = path;
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or FIFO cannot be replaced; it takes the text as it comes.
    out.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (out.fd < 0) return false;
  } else {
    mode_t mode = creation_mode();
    if (exists) {
      // Replacing by rename needs only the folder's permission; a file its
      // owner made read-only must still refuse, as opening it would.
      if (::access(path.c_str(), W_OK) != 0) return false;
      mode = st.st_mode & 07777;
      // Through a symbolic link, replace the file it names and keep the link.
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        out.target = real;
        std::free(real);
      }
    }
    std::string temp = folder_of(out.target) + ".protsieve-XXXXXX";
    out.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out.fd < 0) return false;
    out.temp_path = temp;
    ::fchmod(out.fd, mode);
  }
  out.buffer.reserve(flush_size + 4096);
  return true;
}

void put(out_file& out, std::string_view text) {
  out.buffer.append(text);
  if (out.buffer.size() >= flush_size) write_buffer(out);
}

bool finish_out(out_file& out) {
  if (out.fd < 0) return !out.failed;
  write_buffer(out);
  // Some file systems report a failed write only at close.
  if (::close(out.fd) != 0) out.failed = true;
  out.fd = -1;
  return !out.failed;
}

bool commit_out(out_file& out) {
  if (out.temp_path.empty()) return true;
  if (::rename(out.temp_path.c_str(), out.target.c_str()) != 0) return false;
  out.temp_path.clear();
  return true;
}

void discard_out(out_file& out) {
  if (out.fd >= 0) ::close(out.fd);
  out.fd = -1;
  if (!out.temp_path.empty()) ::unlink(out.temp_path.c_str());
  out.temp_path.clear();
  out.buffer.clear();
}

void append_right(std::string& to, long long value, int width) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  const int length = static_cast<int>(result.ptr - digits);
  if (length < width) to.append(static_cast<size_t>(width - length), ' ');
  to.append(digits, result.ptr);
}

void append_left(std::string& to, long long value, int width) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  append_left(to, std::string_view(digits, static_cast<size_t>(result.ptr - digits)), width);
}

void append_left(std::string& to, std::string_view text, int width) {
  to.append(text);
  if (static_cast<int>(text.size()) < width) to.append(static_cast<size_t>(width) - text.size(), ' ');
}

void say(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void end_line() {
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void say_line(std::string_view text) {
  say(text);
  end_line();
}
