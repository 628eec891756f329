/*
 * Writes text unflushed and lines flushed, and redraws a count in place: StartProgress lays down
 * nine blanks, which ShowProgress then backs over.
 */
#include "console.h"

namespace orthograft {

void Put(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

void EndLine(std::FILE* out) {
  std::fputc('\n', out);
  std::fflush(out);
}

void PutLine(std::FILE* out, std::string_view text) {
  Put(out, text);
  EndLine(out);
}

void ShowProgress(long long count) { std::fprintf(stdout, "%s%9lld", back9, count); }

void StartProgress() { std::fputs("         ", stdout); }

}  // namespace orthograft
