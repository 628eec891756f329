// Small files for the unit tests, in one temporary folder
// removed at exit.
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline const std::string& TestFolder() {
  // Never destroyed, so that it is still there for the removal at exit.
  static const std::string* folder = [] {
    char pattern[] = "/tmp/orthotools_unit.XXXXXX";
    auto* made = new std::string(mkdtemp(pattern));
    std::atexit([] { std::filesystem::remove_all(TestFolder()); });
    return made;
  }();
  return *folder;
}

inline std::string FreshFolder(const std::string& name) {
  std::string folder = TestFolder() + "/" + name;
  std::filesystem::create_directory(folder);
  return folder;
}

inline std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names in `folder`, sorted, for spotting files left behind.
inline std::string Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

// `text` as one gzip member.
inline std::string Gzip(const std::string& text) {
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
