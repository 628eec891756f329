// Small files for the protsieve unit tests, in one temporary folder removed at exit.
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline const std::string& test_folder() {
  // Never destroyed, so that it is still there for the removal at exit.
  static const std::string* folder = [] {
    char pattern[] = "/tmp/protsieve_unit.XXXXXX";
    auto* made = new std::string(mkdtemp(pattern));
    std::atexit([] { std::filesystem::remove_all(test_folder()); });
    return made;
  }();
  return *folder;
}

// Writes `bytes` to a new file of the test folder and returns its path.
inline std::string write_test_file(const std::string& bytes) {
  static int count = 0;
  std::string path = test_folder() + "/f" + std::to_string(count++);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// `text` as one gzip member.
inline std::string gzip(const std::string& text) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
