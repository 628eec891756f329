// protsieve's console: every message goes to standard output, and every end
// of line is a line feed followed by a flush. Also the number fields that
// console lines and status lines share. Files are written through the writer
// both programs share (out_file.h).
#pragma once

#include <string>
#include <string_view>

namespace protsieve {

// Appends `value` right-aligned in a field of `width` (a wider number is written whole).
void AppendRight(std::string& to, long long value, int width);

// Appends `value` left-aligned in a field of `width`.
void AppendLeft(std::string& to, long long value, int width);

// Appends `text` left-aligned in a field of `width` (a longer text is written whole).
void AppendLeft(std::string& to, std::string_view text, int width);

// Writes `text` to standard output.
void Put(std::string_view text);

// Ends the console line: a line feed, then a flush.
void EndLine();

// Put, then EndLine.
void PutLine(std::string_view text);

}  // namespace protsieve
