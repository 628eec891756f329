// protsieve's console and number fields; files are written through the
// writer both programs share (out_file.h).
#pragma once

#include <string>
#include <string_view>

namespace protsieve {

// Appends `value` right-aligned in a field of `width` (a wider number is written whole).
void append_right(std::string& to, long long value, int width);

// Appends `value` left-aligned in a field of `width`.
void append_left(std::string& to, long long value, int width);

// Appends `text` left-aligned in a field of `width` (a longer text is written whole).
void append_left(std::string& to, std::string_view text, int width);

// Writes `text` to standard output.
void say(std::string_view text);

// Ends the console line: a line feed, then a flush.
void end_line();

// Writes `text`, then ends the console line.
void say_line(std::string_view text);

}  // namespace protsieve
