// Small files for the protsieve unit tests, in the test folder of the
// input/output layer's helpers (removed at exit).
#pragma once

#include <string>

#include "fileio_test_files.h"

// Writes `bytes` to a new file of the test folder and returns its path.
inline std::string WriteTestFile(const std::string& bytes) {
  static int count = 0;
  std::string path = TestFolder() + "/f" + std::to_string(count++);
  WriteFile(path, bytes);
  return path;
}
