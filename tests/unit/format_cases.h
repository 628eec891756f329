// The tables of format cases in tests/formats/ (their layout is described in
// tests/formats/README.md), shared by the format tests of every program: the
// workflow's Python readers run the same cases.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifndef ORTHO_FORMAT_CASES
#error "ORTHO_FORMAT_CASES must name the folder of the format tables"
#endif

using Fact = std::vector<std::string>;
using Facts = std::vector<Fact>;

// One case, filled record by record by LoadFormatCases. Input and table grow with each record that
// names them, while a fields record replaces the default pair.
struct FormatCase {
  std::string title;
  std::string input;  // the bytes of the input file
  std::string table;  // the journal cases' table
  std::vector<std::string> fields{"protein_id", "gene_id"};
  // Empty after loading only where the case says `want none`.
  Facts wants;
};

// Turns the escapes of a case text into bytes: a\x41\n becomes a, A and a line feed. An unknown or
// cut-off escape throws, so that a slip in a table is not taken for data.
inline std::string UnescapeCaseText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) throw std::runtime_error("a backslash at the end of a text");
    switch (text[i]) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      case 'x':
        // i stands on the x, so i + 2 is the second digit and must lie inside the text. Both
        // digits are checked because stoi would take "4g" as 4.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
          throw std::runtime_error("\\x needs two hexadecimal digits");
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        // The loop's own ++i then steps past the second digit.
        i += 2;
        break;
      default: throw std::runtime_error(std::string("unknown escape \\") + text[i]);
    }
  }
  return out;
}

// Splits at literal tabs first and unescapes each part afterwards, so an escaped tab stays inside
// its part. An empty text gives one empty part.
inline std::vector<std::string> SplitCaseParts(std::string_view text) {
  std::vector<std::string> parts;
  for (;;) {
    size_t tab = text.find('\t');
    parts.push_back(UnescapeCaseText(text.substr(0, tab)));
    if (tab == std::string_view::npos) return parts;
    text.remove_prefix(tab + 1);
  }
}

// The cases of tests/formats/`name`; a fault of the table fails the test.
inline std::vector<FormatCase> LoadFormatCases(const std::string& name) {
  std::ifstream in(std::string(ORTHO_FORMAT_CASES) + "/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<FormatCase> cases;
  size_t start = 0;
  // Counts skipped lines too, so that the number in a message is the line's place in the file.
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    // The last line may lack its line feed; start then passes the end of the text and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    std::string_view keyword = line.substr(0, tab);
    std::string_view rest = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    const std::string where = name + " line " + std::to_string(number) + ": ";
    if (keyword == "case") {
      // The title is kept as written, without unescaping.
      cases.emplace_back().title = std::string(rest);
      continue;
    }
    if (cases.empty()) throw std::runtime_error(where + "a record before the first case");
    FormatCase& c = cases.back();
    if (keyword == "line" || keyword == "tail" || keyword == "table") {
      // A tab in the data has to be written as \t, which keeps it visible in the table.
      if (rest.find('\t') != std::string_view::npos) throw std::runtime_error(where + "a literal tab");
      std::string bytes = UnescapeCaseText(rest);
      if (keyword == "table") c.table += bytes;
      else c.input += bytes + (keyword == "line" ? "\n" : "");
    } else if (keyword == "fields") {
      c.fields = SplitCaseParts(rest);
    } else if (keyword == "want") {
      c.wants.push_back(SplitCaseParts(rest));
    } else {
      throw std::runtime_error(where + "unknown record " + std::string(keyword));
    }
  }
  for (FormatCase& c : cases) {
    // Runs before `none` is cleared below: a case that expects no facts must say so, and one that
    // merely forgot its want records is refused.
    if (c.wants.empty()) throw std::runtime_error(name + ": case '" + c.title + "' has no want record");
    if (c.wants == Facts{{"none"}}) c.wants.clear();
  }
  // A file that cannot be opened reads as empty text and ends up here.
  if (cases.empty()) throw std::runtime_error(name + ": no cases (is ORTHO_FORMAT_CASES right?)");
  return cases;
}

// Writes `bytes` to `path`.
inline void WriteCaseFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Standard output or error captured by GoogleTest, without its last line feed.
inline std::string WithoutLastLineFeed(std::string text) {
  // Takes off one line feed at most: "a\n\n" becomes "a\n", so an extra empty line still shows.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}
