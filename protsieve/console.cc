/*
 * Pads numbers and texts into fields of a caller's string, and sends finished text to standard
 * output. The flush at each line end makes messages appear at once, even through a pipe.
 */
#include "console.h"

#include <charconv>
#include <cstdio>

namespace protsieve {

void AppendRight(std::string& to, long long value, int width) {
  // A 64-bit number needs at most 20 characters with its sign, so the conversion cannot run out of
  // room. In a field of 5, 42 becomes three spaces and "42".
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  const int length = static_cast<int>(result.ptr - digits);
  if (length < width) to.append(static_cast<size_t>(width - length), ' ');
  to.append(digits, result.ptr);
}

void AppendLeft(std::string& to, long long value, int width) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  AppendLeft(to, std::string_view(digits, static_cast<size_t>(result.ptr - digits)), width);
}

void AppendLeft(std::string& to, std::string_view text, int width) {
  to.append(text);
  if (static_cast<int>(text.size()) < width) to.append(static_cast<size_t>(width) - text.size(), ' ');
}

void Put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void EndLine() {
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PutLine(std::string_view text) {
  Put(text);
  EndLine();
}

}  // namespace protsieve
