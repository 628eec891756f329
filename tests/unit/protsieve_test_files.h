// Small files for the protsieve unit tests, in the test folder of the
// input/output layer's helpers (removed at exit).
#pragma once

#include <fstream>
#include <string>

#include "fileio_test_files.h"

inline const std::string& test_folder() { return TestFolder(); }

// Writes `bytes` to a new file of the test folder and returns its path.
inline std::string write_test_file(const std::string& bytes) {
  static int count = 0;
  std::string path = test_folder() + "/f" + std::to_string(count++);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// `text` as one gzip member.
inline std::string gzip(const std::string& text) { return Gzip(text); }
