/*
 * Cuts lines into fields, recognises comment lines and splits file patterns, keeping no state
 * between calls but the caller's `pos`.
 */
#include "tokens.h"

namespace orthograft {

std::string_view GetTokenView(std::string_view line, size_t& pos, bool keep_empty) {
  std::string_view field;
  size_t start = pos;
  for (;;) {
    size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      if (pos < line.size()) {
        size_t first = line.find_first_not_of(' ', pos);
        if (first != std::string_view::npos) field = line.substr(first);
      }
      pos = line.size();
      break;
    }
    size_t first = line.find_first_not_of(' ', pos);  // lies at or before the tab
    pos = tab + 1;
    // Only blanks precede the tab, so the field is empty. For "a\t\t b" the second call returns it
    // with `keep_empty`; otherwise it moves on and returns "b".
    if (first == tab) {
      if (keep_empty) return {};
      start = pos;
      continue;
    }
    field = line.substr(first, tab - first);
    break;
  }
  if (!keep_empty && field.size() >= 2 && field[0] == '/' && field[1] == '/') return {};
  return field;
}

std::string GetToken(const std::string& line, size_t& pos, bool keep_empty) {
  return std::string(GetTokenView(line, pos, keep_empty));
}

bool IsComment(const char* text) {
  while (*text == ' ') ++text;
  if (*text == '\0' || *text == ';') return true;
  // After a lone '/', text[1] is at worst the terminating null, so the read stays inside the
  // string.
  return text[0] == '/' && text[1] == '/';
}

void ParseExtension(const std::string& pattern, std::string& prefix, std::string& suffix) {
  size_t last = pattern.rfind('*');
  if (last == std::string::npos) {
    prefix.clear();
    suffix = pattern;
    return;
  }
  suffix = pattern.substr(last + 1);
  prefix = pattern.substr(0, pattern.find('*'));
}

void ParseExtension(const std::string& pattern, std::string& prefix, std::string& suffix,
                    std::string& middle) {
  size_t last = pattern.rfind('*');
  if (last == std::string::npos) {
    prefix.clear();
    middle.clear();
    suffix = pattern;
    return;
  }
  size_t first = pattern.find('*');
  prefix = pattern.substr(0, first);
  // With one '*', first equals last and the length would wrap round to the rest of the pattern,
  // repeating the suffix. "a*b*c" gives "b".
  middle = first + 1 < last ? pattern.substr(first + 1, last - first - 1) : std::string();
  suffix = pattern.substr(last + 1);
}

}  // namespace orthograft
