// Shared by the fuzz targets: the readers take paths, so every input is
// written to a file in a private folder first.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline const std::string& FuzzFolder() {
  static const std::string folder = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/fuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl + "/";
  }();
  return folder;
}

inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = FuzzFolder() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

// The programs report progress on standard output; it would drown the
// fuzzer's own report. Standard error stays: sanitizer reports go there.
inline void SilenceConsole() {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}
