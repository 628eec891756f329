/*
 * Holds the run-wide settings, species tables, program name and start time, and turns raw
 * command-line and list text into usable values. The parsing functions touch none of those
 * globals: they work on their arguments and hand back results or a status.
 */
#include "settings.h"

#include <climits>

namespace protsieve {

run_settings settings;
species_tables species;
std::string program_name;
long long run_start = 0;

long long now_ms() {
  using namespace std::chrono;
  // The steady clock has no fixed calendar origin, so only the difference between two readings
  // means anything.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The folder goes first, so a dot in a folder name cannot cut the result: "/opt/v1.2/sieve.exe"
// gives "sieve".
std::string program_name_of(std::string_view argv0) {
  size_t slash = argv0.rfind('/');
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  size_t dot = argv0.rfind('.');
  if (dot != std::string_view::npos) argv0 = argv0.substr(0, dot);
  return std::string(argv0);
}

// Only the first character counts: "0" and "01" give 0, while "1", "no" and an empty value give 1.
int flag_value(std::string_view value) { return !value.empty() && value[0] == '0' ? 0 : 1; }

bool read_int(std::string_view text, int& value) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size() || text[at] < '0' || text[at] > '9') return false;
  // Accumulate as a negative number so that INT_MIN itself fits.
  long long sum = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Past -2^40 further digits are consumed but not added, so a long digit string cannot overflow
    // `sum` and still fails the range check.
    if (sum > -(1LL << 40)) sum = sum * 10 - (text[at] - '0');
  }
  if (!negative) sum = -sum;
  // A stream flags an out-of-range number as a failed read, like no number.
  if (sum < INT_MIN || sum > INT_MAX) return false;
  value = static_cast<int>(sum);
  return true;
}

std::string normal_folder(std::string folder) {
  // An empty folder stays empty; adding a slash would turn it into the root folder.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

std::string normal_extension(std::string extension) {
  if (!extension.empty() && extension[0] != '.') extension.insert(extension.begin(), '.');
  return extension;
}

list_line split_list_line(std::string_view text, long long number, std::string_view& name,
                          std::string_view& file) {
  if (number == 1 || text.empty() || text[0] == ';' || text[0] == '#') return list_line::skipped;
  size_t tab = text.find('\t');
  if (tab == std::string_view::npos) return list_line::no_second_field;
  name = text.substr(0, tab);
  // A run of tabs is one separator, so "a<TAB><TAB>b<TAB>c" gives name "a" and file "b".
  size_t start = text.find_first_not_of('\t', tab);
  if (start == std::string_view::npos) return list_line::no_file_name;
  size_t stop = text.find('\t', start);
  file = text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
  return list_line::entry;
}

}  // namespace protsieve
