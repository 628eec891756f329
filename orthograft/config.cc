#include "config.h"

#include <cctype>
#include <string>
#include <string_view>

#include "collection.h"
#include "console.h"
#include "files.h"
#include "numbers.h"
#include "options.h"
#include "tokens.h"

namespace orthograft {

namespace {

enum class Section { kData, kFields, kSpecies, kAdd, kOther };

Section SectionNamed(std::string_view name) {
  if (name == "data") return Section::kData;
  if (name == "fields") return Section::kFields;
  if (name == "species") return Section::kSpecies;
  if (name == "add") return Section::kAdd;
  return Section::kOther;
}

// The configuration is read line by line; the last line counts even without
// a line feed, so a species added at the end of a hand-edited file is kept.
struct ConfigLines {
  LineReader reader;
  std::string line;  // a string of its own: IsComment wants a terminated text
  long long number = 0;
  bool done = false;
  bool error = false;
};

// Reads the next line into lines.line; false at the end of the file or on a
// read error (lines.error tells which).
bool NextLine(ConfigLines& lines) {
  if (lines.done) return false;
  std::string_view text;
  LineStatus status = ReadLine(lines.reader, text);
  if (status == LineStatus::kError) {
    lines.done = lines.error = true;
    return false;
  }
  if (status == LineStatus::kLast) {
    lines.done = true;
    if (text.empty()) return false;
  }
  lines.line.assign(text);
  ++lines.number;
  return true;
}

bool IsHeader(const std::string& line) { return !line.empty() && line[0] == '['; }

void ApplyDataEntry(const std::string& line, bool& has_matrix_entry) {
  size_t pos = 0;
  std::string code = GetToken(line, pos, false);
  std::string pattern = GetToken(line, pos, false);
  if (code.empty()) return;
  switch (std::toupper(static_cast<unsigned char>(code[0]))) {
    case 'I': ParseExtension(pattern, options.info_folder, options.info_ext); break;
    case 'H':
    case 'O': ParseExtension(pattern, options.orth_folder, options.orth_ext); break;
    case 'P': ParseExtension(pattern, options.para_folder, options.para_ext); break;
    case 'A': ParseExtension(pattern, options.score_folder, options.score_ext, options.score_sep); break;
    case 'M':
      ParseExtension(pattern, options.matrix_folder, options.matrix_ext, options.matrix_sep);
      has_matrix_entry = true;
      break;
    default: break;
  }
}

void ApplyFieldsEntry(const std::string& line) {
  size_t pos = 0;
  std::string name = GetToken(line, pos, false);
  if (options.fields.size() < 2) options.fields.push_back(name);
}

void ApplySpeciesEntry(const std::string& line) {
  size_t pos = 0;
  std::string name = GetToken(line, pos, false);
  if (!name.empty() && name[0] == '*') return;  // switched off
  Species& species = collection.species.emplace_back();
  species.name = name;
  ++collection.n_species;
}

void ApplyAddEntry(const std::string& line) {
  size_t pos = 0;
  std::string key = GetToken(line, pos, false);
  std::string value = GetToken(line, pos, false);
  if (key.size() < 4) return;
  std::string_view head = std::string_view(key).substr(0, 4);
  // A value that is not a number leaves the threshold as it was.
  if (head == "EVAL") {
    if (!options.eval_set) ReadDouble(value, options.eval);
  } else if (head == "ORTH") {
    if (!options.orth_set) ReadDouble(value, options.orth_weight);
  } else if (head == "PARA") {
    if (!options.para_set) ReadDouble(value, options.para_weight);
  }
}

// Reads the body of one section, up to the next header (left in lines.line)
// or the end of the file. False after a failure.
bool ReadSection(ConfigLines& lines, Section section, bool& at_header) {
  bool has_matrix_entry = false;
  at_header = false;
  while (NextLine(lines)) {
    if (IsHeader(lines.line)) {
      at_header = true;
      break;
    }
    if (section == Section::kOther || IsComment(lines.line.c_str())) continue;
    switch (section) {
      case Section::kData: ApplyDataEntry(lines.line, has_matrix_entry); break;
      case Section::kFields: ApplyFieldsEntry(lines.line); break;
      case Section::kSpecies: ApplySpeciesEntry(lines.line); break;
      case Section::kAdd: ApplyAddEntry(lines.line); break;
      case Section::kOther: break;
    }
  }
  if (lines.error) return false;
  if (section == Section::kData && options.write_matrix && !has_matrix_entry) {
    PutLine(stderr, "Need to define M folder for matrix output.");
    return false;
  }
  return true;
}

bool ReadSections(ConfigLines& lines) {
  // Before the first header only comments may stand.
  bool at_header = false;
  while (NextLine(lines)) {
    if (IsHeader(lines.line)) {
      at_header = true;
      break;
    }
    if (IsComment(lines.line.c_str())) continue;
    PutLine(stderr, "Invalid configuration line " + std::to_string(lines.number));
    return false;
  }
  if (!at_header) return false;  // no section at all, or a read error
  while (at_header) {
    std::string text = lines.line.substr(1);
    size_t close = text.rfind(']');
    if (close == std::string::npos) {
      PutLine(stderr, "Invalid section '" + text + "' in line " + std::to_string(lines.number));
      return false;
    }
    if (!ReadSection(lines, SectionNamed(std::string_view(text).substr(0, close)), at_header))
      return false;
  }
  return true;
}

}  // namespace

bool ReadConfig() {
  ConfigLines lines;
  if (!OpenReader(lines.reader, options.config_file)) {
    PutLine(stderr, "Can't open " + options.config_file);
    return false;
  }
  bool ok = ReadSections(lines);
  CloseReader(lines.reader);
  return ok;
}

}  // namespace orthograft
