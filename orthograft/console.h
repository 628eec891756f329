// Console output of orthograft: lines, and the progress field of a stage.
#pragma once

#include <cstdio>
#include <string_view>

namespace orthograft {

// Console output: every end of line is a newline followed by a flush.
void Put(std::FILE* out, std::string_view text);
void EndLine(std::FILE* out);
// Put, then EndLine.
void PutLine(std::FILE* out, std::string_view text);

// Nine backspaces: they take the console back to the start of the progress field.
inline constexpr const char* back9 = "\b\b\b\b\b\b\b\b\b";

// The nine-column progress field: `back9`, then the count right-aligned in 9.
void ShowProgress(long long count);
// The blank field that a title line ends with (nine blanks).
void StartProgress();

}  // namespace orthograft
