/*
 * Pads numbers and text with spaces into fixed-width fields and writes console text through stdio,
 * where only the line-ending call flushes.
 */
#include "output.h"

#include <charconv>
#include <cstdio>

namespace protsieve {

void append_right(std::string& to, long long value, int width) {
  // 24 characters hold any 64-bit value with its sign (at most 20), so the conversion cannot run
  // out of room. With width 5, 42 becomes three spaces and 42.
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

}  // namespace protsieve
