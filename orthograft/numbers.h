// Number reading and printing, the way a C++ stream does them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orthograft {

// Reads a number from the start of `text` the way a C++ string stream does:
// leading white space skipped, optional sign, reading stops at the first
// character that cannot continue the number. False when no number could be
// read or it is out of range; `value` is then unchanged. A value too small to
// represent reads as 0 (or a denormal) without failure.
bool ReadDouble(std::string_view text, double& value);
bool ReadInt(std::string_view text, int32_t& value);

// The C conversion %g: how a stream prints a double by default.
std::string FormatG(double value);

}  // namespace orthograft
