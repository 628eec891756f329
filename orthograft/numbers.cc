/*
 * Converts the start of a text to a number, and a double back to text. Both readers skip blanks,
 * note the sign and scan the digits themselves, storing into `value` just before they return true.
 * ReadDouble then leaves the conversion to from_chars, while ReadInt sums the digits in 64 bits.
 */
#include "numbers.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orthograft {

namespace {
bool IsStreamSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsStreamSpace(text[i])) ++i;
  return i;
}
}  // namespace

bool ReadDouble(std::string_view text, double& value) {
  // Take the characters a stream's number parser would accept, then convert
  // them all; a conversion that cannot use every character fails, as in the
  // stream ("1e", "1e-", ".").
  size_t i = SkipSpace(text);
  size_t begin = i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t body = i;
  bool mantissa = false, point = false;
  while (i < text.size()) {
    char c = text[i];
    if (IsDigit(c)) mantissa = true;
    else if (c == '.' && !point) point = true;
    else break;
    ++i;
  }
  // Without a digit there is no number, which also turns away "inf" and "nan".
  if (!mantissa) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == digits) return false;
  }
  // The sign is left out because from_chars takes no leading plus; a minus is applied to the
  // result below.
  std::string_view number = text.substr(body, i - body);
  double parsed = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  if (ec == std::errc::result_out_of_range) {
    // Overflow fails; underflow gives what strtod gives (0 or a denormal).
    std::string copy(text.substr(begin, i - begin));
    // This copy starts at the sign, so the result needs no negation.
    parsed = std::strtod(copy.c_str(), nullptr);
    if (parsed == HUGE_VAL || parsed == -HUGE_VAL) return false;
    value = parsed;
    return true;
  }
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  value = negative ? -parsed : parsed;
  return true;
}

bool ReadInt(std::string_view text, int32_t& value) {
  size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t digits = i;
  long long parsed = 0;
  while (i < text.size() && IsDigit(text[i])) {
    // Past the limit further digits are dropped, so `parsed` cannot overflow yet stays too large
    // for the range check.
    if (parsed <= LLONG_MAX / 100) parsed = parsed * 10 + (text[i] - '0');  // saturates far above int
    ++i;
  }
  if (i == digits) return false;
  // Negating before the range check lets -2147483648 through while 2147483648 fails.
  if (negative) parsed = -parsed;
  if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

std::string FormatG(double value) {
  // %g gives six significant digits, so 1234567 becomes "1.23457e+06", far below 64 characters.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

}  // namespace orthograft
