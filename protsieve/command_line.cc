#include "command_line.h"

#include <string_view>

#include "output.h"
#include "settings.h"

namespace protsieve {

namespace {

enum class value_kind { flag, number, text };

struct option_spec {
  char letter;
  value_kind kind;
  int* number;
  std::string* text;
  const char* missing;
};

const option_spec* find_option(char letter) {
  static const option_spec options[] = {
      {'c', value_kind::flag, &settings.copy_mode, nullptr, "Missing copy_mode value"},
      {'d', value_kind::text, nullptr, &settings.dup_path, "Missing path of protein duplicates"},
      {'e', value_kind::text, nullptr, &settings.dup_ext, "Missing extension of protein duplicate files"},
      {'f', value_kind::flag, &settings.fail_mode, nullptr, "Missing fail_mode value"},
      {'i', value_kind::text, nullptr, &settings.input_path, "Missing input path"},
      {'o', value_kind::text, nullptr, &settings.output_path, "Missing output path"},
      {'p', value_kind::text, nullptr, &settings.output_ext, "Missing output file extension"},
      {'r', value_kind::number, &settings.ordering, nullptr, "Missing value of ordering"},
      {'s', value_kind::text, nullptr, &settings.status_path, "Missing status path"},
      {'t', value_kind::text, nullptr, &settings.status_ext, "Missing status file extension"},
      {'u', value_kind::flag, &settings.status_mode, nullptr, "Missing status_mode value"},
      {'w', value_kind::flag, &settings.write_mode, nullptr, "Missing write_mode value"},
  };
  for (const option_spec& option : options) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// --help and --version follow the convention of other tools, as the first
// argument only: later they stay what they were, an unknown option or the
// value of an option.
bool usage_asked(int argc, const char* const* argv) {
  if (argc < 2) return true;
  const char* first = argv[1];
  if (std::string_view(first) == "--help") return true;
  if (first[0] == '?') return true;
  return (first[0] == '-' || first[0] == '/') && (first[1] == '?' || lower(first[1]) == 'h');
}

bool version_asked(int argc, const char* const* argv) {
  return argc > 1 && std::string_view(argv[1]) == "--version";
}

void print_version() { say_line(std::string("protsieve ") + version); }

void print_usage() {
  // The bracketed values are the built-in defaults, whatever the options said.
  const run_settings defaults;
  std::string text = "\nUsage (v";
  text += version;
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
  say_line(text);
}

step_result read_arguments(int argc, const char* const* argv, std::string& active_list, std::string& all_list) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.empty() || argument[0] != '-') {
      if (active_list.empty()) {
        active_list = argument;
      } else if (all_list.empty()) {
        all_list = argument;
      } else {
        say("Extra argument " + std::string(argument) + " ignored");
      }
      continue;
    }
    const char letter = argument.size() > 1 ? lower(argument[1]) : '\0';
    if (letter == 'h' || letter == '?') {
      print_usage();
      return stop_with(exit_ok);
    }
    const option_spec* option = find_option(letter);
    if (option == nullptr) {
      say_line("Unknown option " + std::string(argument.substr(1, 1)));
      return stop_with(exit_bad_arguments);
    }
    if (i + 1 >= argc) {
      say_line(option->missing);
      return stop_with(exit_bad_arguments);
    }
    const std::string_view value = argv[++i];
    switch (option->kind) {
      case value_kind::flag: *option->number = flag_value(value); break;
      case value_kind::number: read_int(value, *option->number); break;
      case value_kind::text: *option->text = value; break;
    }
  }
  return {};
}

void normalise_settings() {
  settings.input_path = normal_folder(settings.input_path);
  settings.output_path = normal_folder(settings.output_path);
  settings.status_path = normal_folder(settings.status_path);
  settings.dup_path = normal_folder(settings.dup_path);
  settings.output_ext = normal_extension(settings.output_ext);
  settings.status_ext = normal_extension(settings.status_ext);
  settings.dup_ext = normal_extension(settings.dup_ext);
}

}  // namespace protsieve
