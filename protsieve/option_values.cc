#include "option_values.h"

#include <climits>

namespace protsieve {

int FlagValue(std::string_view value) { return !value.empty() && value[0] == '0' ? 0 : 1; }

bool ReadInt(std::string_view text, int& value) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size() || text[at] < '0' || text[at] > '9') return false;
  // Accumulate as a negative number so that INT_MIN itself fits.
  long long sum = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (sum > -(1LL << 40)) sum = sum * 10 - (text[at] - '0');
  }
  if (!negative) sum = -sum;
  // A stream flags an out-of-range number as a failed read, like no number.
  if (sum < INT_MIN || sum > INT_MAX) return false;
  value = static_cast<int>(sum);
  return true;
}

std::string NormalFolder(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

std::string NormalExtension(std::string extension) {
  if (!extension.empty() && extension[0] != '.') extension.insert(extension.begin(), '.');
  return extension;
}

}  // namespace protsieve
