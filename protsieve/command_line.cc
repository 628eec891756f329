/*
 * Turns the program's arguments into the global settings and the two list names, and answers
 * requests for help or the version. The caller sets program_name first, because the usage text
 * shows it, and checks the first argument alone before ReadArguments walks through them all. One
 * table ties each option letter to a settings field, so a value is stored as soon as it is read.
 * NormaliseSettings comes last, once folders and extensions have their final values.
 */
#include "command_line.h"

#include "console.h"
#include "option_values.h"

namespace protsieve {

RunSettings settings;
std::string program_name;

// The folder goes first, so that a dot in its name cannot cut the result: "/opt/v1.2/sieve.bin"
// becomes "sieve.bin", then "sieve". Without a slash or a dot that step is skipped.
std::string ProgramName(std::string_view argv0) {
  size_t slash = argv0.rfind('/');
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  size_t dot = argv0.rfind('.');
  if (dot != std::string_view::npos) argv0 = argv0.substr(0, dot);
  return std::string(argv0);
}

namespace {

enum class ValueKind { kFlag, kNumber, kText };

// One row of the option table. Flags and numbers are stored through `number`, texts through
// `text`; the other pointer is null, so `kind` must agree with the one that is set. `missing` is
// printed when no argument follows the option.
struct OptionSpec {
  char letter;
  ValueKind kind;
  int* number;
  std::string* text;
  const char* missing;
};

// The rows can be built once because settings is a global, whose fields never move. Letters are
// held in lower case, so the caller must pass a lowered one.
const OptionSpec* FindOption(char letter) {
  static const OptionSpec options[] = {
      {'c', ValueKind::kFlag, &settings.copy_mode, nullptr, "Missing copy_mode value"},
      {'d', ValueKind::kText, nullptr, &settings.dup_path, "Missing path of protein duplicates"},
      {'e', ValueKind::kText, nullptr, &settings.dup_ext, "Missing extension of protein duplicate files"},
      {'f', ValueKind::kFlag, &settings.fail_mode, nullptr, "Missing fail_mode value"},
      {'i', ValueKind::kText, nullptr, &settings.input_path, "Missing input path"},
      {'o', ValueKind::kText, nullptr, &settings.output_path, "Missing output path"},
      {'p', ValueKind::kText, nullptr, &settings.output_ext, "Missing output file extension"},
      {'r', ValueKind::kNumber, &settings.ordering, nullptr, "Missing value of ordering"},
      {'s', ValueKind::kText, nullptr, &settings.status_path, "Missing status path"},
      {'t', ValueKind::kText, nullptr, &settings.status_ext, "Missing status file extension"},
      {'u', ValueKind::kFlag, &settings.status_mode, nullptr, "Missing status_mode value"},
      {'w', ValueKind::kFlag, &settings.write_mode, nullptr, "Missing write_mode value"},
  };
  for (const OptionSpec& option : options) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// --help and --version follow the convention of other tools, as the first
// argument only: later they stay what they were, an unknown option or the
// value of an option.
bool UsageAsked(int argc, const char* const* argv) {
  if (argc < 2) return true;
  const char* first = argv[1];
  if (std::string_view(first) == "--help") return true;
  if (first[0] == '?') return true;
  // In a one-character argument first[1] is the terminating NUL, which matches nothing here. Text
  // after the letter is ignored, so -help counts too.
  return (first[0] == '-' || first[0] == '/') && (first[1] == '?' || Lower(first[1]) == 'h');
}

bool VersionAsked(int argc, const char* const* argv) {
  return argc > 1 && std::string_view(argv[1]) == "--version";
}

void PrintVersion() { PutLine(std::string("protsieve ") + kVersion); }

void PrintUsage() {
  // The bracketed values are the built-in defaults, whatever the options said.
  const RunSettings defaults;
  std::string text = "\nUsage (v";
  text += kVersion;
  text += "): " + program_name + " [options] active_species all_species\n\nOptions (case insensitive):\n";
  auto option_line = [&](const char* line, const std::string& value) { text += line + value + "]\n"; };
  option_line("-c {0|1}  : 1=eliminate protein copies, 0=no [", std::to_string(defaults.copy_mode));
  option_line("-d string : directory for protein duplicate files [", defaults.dup_path);
  option_line("-e string : extension of protein duplicate files [", defaults.dup_ext);
  option_line("-f {0|1}  : 1=exit code 5 if a species failed, 0=no [", std::to_string(defaults.fail_mode));
  text += "-h -?     : show this help information\n";
  option_line("-i string : directory of input FASTA files [", defaults.input_path);
  option_line("-o string : directory for output FASTA files [", defaults.output_path);
  option_line("-p string : extension of output files [", defaults.output_ext);
  option_line("-r number : -1=size> 1=size< 2=lexico 0=unsorted [", std::to_string(defaults.ordering));
  option_line("-s string : directory for status files [", defaults.status_path);
  option_line("-t string : extension of status files [", defaults.status_ext);
  option_line("-u {0|1}  : 1=update status files, 0=no [", std::to_string(defaults.status_mode));
  option_line("-w {0|1}  : 1=write output FASTA, 0=no [", std::to_string(defaults.write_mode));
  text += "\nactive_species: list of new or modified species\n";
  text += "all_species: full list of species in process\n";
  text += "line of species list: species_name\\tFASTA_file_name\\t...\n";
  text += "\nExample: " + program_name + " -w 1 -r 0 species.txt species.txt\n";
  PutLine(text);
}

StepResult ReadArguments(int argc, const char* const* argv, std::string& active_list, std::string& all_list) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Emptiness is tested first, as an empty argument has no first character. While a list name is
    // missing, an empty argument leaves it empty and the next plain argument takes its place.
    if (argument.empty() || argument[0] != '-') {
      if (active_list.empty()) {
        active_list = argument;
      } else if (all_list.empty()) {
        all_list = argument;
      } else {
        Put("Extra argument " + std::string(argument) + " ignored");
      }
      continue;
    }
    // Only the character after the dash counts, so "-Write 1" means -w 1. A lone "-" gives NUL,
    // which no row holds, and ends as an unknown option.
    const char letter = argument.size() > 1 ? Lower(argument[1]) : '\0';
    if (letter == 'h' || letter == '?') {
      PrintUsage();
      return StopWith(kOk);
    }
    const OptionSpec* option = FindOption(letter);
    if (option == nullptr) {
      PutLine("Unknown option " + std::string(argument.substr(1, 1)));
      return StopWith(kBadArguments);
    }
    if (i + 1 >= argc) {
      PutLine(option->missing);
      return StopWith(kBadArguments);
    }
    // The next argument is the value even when it begins with a dash: "-o -x" sets the output
    // folder to "-x".
    const std::string_view value = argv[++i];
    switch (option->kind) {
      case ValueKind::kFlag: *option->number = FlagValue(value); break;
      // An unreadable or out-of-range number does not stop the run: ReadInt leaves the field
      // alone, so the default or an earlier -r value stands.
      case ValueKind::kNumber: ReadInt(value, *option->number); break;
      case ValueKind::kText: *option->text = value; break;
    }
  }
  return {};
}

// Empty values stay empty, and a second call changes nothing: "out" becomes "out/" and "fa"
// becomes ".fa", and both are then left alone.
void NormaliseSettings() {
  settings.input_path = NormalFolder(settings.input_path);
  settings.output_path = NormalFolder(settings.output_path);
  settings.status_path = NormalFolder(settings.status_path);
  settings.dup_path = NormalFolder(settings.dup_path);
  settings.output_ext = NormalExtension(settings.output_ext);
  settings.status_ext = NormalExtension(settings.status_ext);
  settings.dup_ext = NormalExtension(settings.dup_ext);
}

}  // namespace protsieve
