// How the value texts of protsieve's options become settings: flags, numbers,
// and folders and extensions completed for plain concatenation into paths.
#pragma once

#include <string>
#include <string_view>

namespace protsieve {

// A flag value: 0 when it begins with '0', otherwise 1.
int FlagValue(std::string_view value);

// Reads a leading signed decimal integer as stream extraction into an int does
// (white space skipped, trailing text ignored); false, with `value` unchanged,
// when the text does not begin with an integer or the integer is out of range.
bool ReadInt(std::string_view text, int& value);

// Appends a '/' to a non-empty folder that does not already end in '/' or '\'.
std::string NormalFolder(std::string folder);

// Puts a '.' before a non-empty extension that does not already begin with one.
std::string NormalExtension(std::string extension);

}  // namespace protsieve
