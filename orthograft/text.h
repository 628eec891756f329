// Line tokenizer, text helpers, number reading and console output of orthograft.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Returns the next tab-separated field of `line` at or after `pos` and moves
// `pos` behind it. Blanks in front of a field are dropped, blanks behind it
// kept. With `keep_empty` false, empty fields are passed over and a field
// beginning with "//" reads as empty. The view points into `line`.
std::string_view GetTokenView(std::string_view line, size_t& pos, bool keep_empty);

// The same field as a string of its own.
std::string GetToken(const std::string& line, size_t& pos, bool keep_empty);

// True for an empty or all-blank line, and for one whose first non-blank
// character is ';' or that starts (after blanks) with "//".
bool IsComment(const char* text);

// Splits a one-name file pattern at its asterisks: the text before the first
// '*' and the text after the last one. Without '*', the prefix is empty and
// the suffix is the whole pattern.
void ParseExtension(const std::string& pattern, std::string& prefix, std::string& suffix);

// Splits a two-name file pattern: also yields the text between the first and
// the last '*' (empty when there is only one '*' or the two are adjacent).
void ParseExtension(const std::string& pattern, std::string& prefix, std::string& suffix,
                    std::string& middle);

// Reads a number from the start of `text` the way a C++ string stream does:
// leading white space skipped, optional sign, reading stops at the first
// character that cannot continue the number. False when no number could be
// read or it is out of range; `value` is then unchanged. A value too small to
// represent reads as 0 (or a denormal) without failure.
bool ReadDouble(std::string_view text, double& value);
bool ReadInt(std::string_view text, int32_t& value);

// The C conversion %g: how a stream prints a double by default.
std::string FormatG(double value);

// Console output: every end of line is a newline followed by a flush.
void Put(std::FILE* out, std::string_view text);
void EndLine(std::FILE* out);

// Nine backspaces: they take the console back to the start of the progress field.
inline constexpr const char* back9 = "\b\b\b\b\b\b\b\b\b";

// The nine-column progress field: `back9`, then the count right-aligned in 9.
void ShowProgress(long long count);
// The blank field that a title line ends with (nine blanks).
void StartProgress();
