// The tokenizer of every line orthograft reads: tab-separated fields, comment
// lines and file name patterns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orthograft {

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

}  // namespace orthograft
