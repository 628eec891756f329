// protsieve: prepares the protein FASTA files of a collection of species for
// similarity searches. The driver reads the command line and both species
// lists, runs the per-species step for every species of the full list and
// reports the counts.
#include <csignal>
#include <functional>
#include <string>
#include <string_view>

#include "input.h"
#include "output.h"
#include "settings.h"
#include "species_step.h"

namespace {

// Every exit code of the program.
enum exit_code {
  exit_ok = 0,            // normal end, usage text or help
  exit_bad_arguments = 1, // unknown option, missing value, fewer than two lists
  exit_bad_list = 2,      // a list cannot be opened or read, or has a too long line
  exit_bad_list_line = 3, // a list line without file name
  exit_disagreement = 4,  // an active species that is not in the full list
};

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

bool usage_asked(int argc, char** argv) {
  if (argc < 2) return true;
  const char* first = argv[1];
  if (first[0] == '?') return true;
  return (first[0] == '-' || first[0] == '/') && (first[1] == '?' || lower(first[1]) == 'h');
}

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

void print_banner(int argc, char** argv) {
  std::string text = "\n" + program_name + " v" + version + ":";
  for (int i = 1; i < argc; ++i) {
    text += ' ';
    text += argv[i];
  }
  text += '\n';
  say_line(text);
}

// Reads the options and the two list names; false when the run must end now
// with `code`.
bool read_arguments(int argc, char** argv, std::string& active_list, std::string& all_list, int& code) {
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
      code = exit_ok;
      return false;
    }
    const option_spec* option = find_option(letter);
    if (option == nullptr) {
      say_line("Unknown option " + std::string(argument.substr(1, 1)));
      code = exit_bad_arguments;
      return false;
    }
    if (i + 1 >= argc) {
      say_line(option->missing);
      code = exit_bad_arguments;
      return false;
    }
    const std::string_view value = argv[++i];
    switch (option->kind) {
      case value_kind::flag: *option->number = flag_value(value); break;
      case value_kind::number: read_int(value, *option->number); break;
      case value_kind::text: *option->text = value; break;
    }
  }
  return true;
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

// The messages of one of the two lists.
struct list_texts {
  std::string cannot_open;  // message when the file cannot be opened
  std::string cannot_read;  // message when it cannot be read to its end
};

// Hands every data line of the list at `path` to `take`, which returns 0 or an
// exit code; returns 0 or the exit code of the first failure, after printing its
// message. `reads` counts the line reads made.
int read_species_list(const std::string& path, const list_texts& texts, long long& reads,
                      const std::function<int(std::string_view, std::string_view)>& take) {
  line_reader reader;
  if (!open_lines(reader, path)) {
    say_line(texts.cannot_open);
    return exit_bad_list;
  }
  int code = exit_ok;
  for (long long number = 1; code == exit_ok; ++number) {
    std::string_view text;
    const line_status status = read_line(reader, text);
    if (status == line_status::too_long) {
      say_line("Failed at line " + std::to_string(number));
      code = exit_bad_list;
      break;
    }
    if (status == line_status::failed) {
      say_line(texts.cannot_read + ": " + failure_text(reader.failure));
      code = exit_bad_list;
      break;
    }
    ++reads;
    std::string_view name, file;
    switch (split_list_line(text, number, name, file)) {
      case list_line::skipped: break;
      case list_line::entry: code = take(name, file); break;
      case list_line::no_second_field:
        say_line("no 2nd field in line " + std::to_string(number));
        code = exit_bad_list_line;
        break;
      case list_line::no_file_name:
        say_line("no file name in line " + std::to_string(number));
        code = exit_bad_list_line;
        break;
    }
    if (status == line_status::last) break;
  }
  close_lines(reader);
  return code;
}

int read_master_list(const std::string& path) {
  long long reads = 0;
  const list_texts texts{"Bad or missing list of all species " + path, "Can't read list of all species " + path};
  int code = read_species_list(path, texts, reads, [](std::string_view name, std::string_view file) {
    species.master_names.emplace_back(name);
    species.master_files.emplace_back(file);
    return static_cast<int>(exit_ok);
  });
  species.activity_mask.assign(species.master_names.size(), ' ');
  return code;
}

int read_active_list(const std::string& path, long long& reads) {
  const list_texts texts{"Bad or missing list of active species, " + path,
                         "Can't read list of active species " + path};
  return read_species_list(path, texts, reads, [](std::string_view name, std::string_view file) {
    for (size_t k = 0; k < species.master_names.size(); ++k) {
      if (species.master_names[k] == name && species.master_files[k] == file) {
        species.active_names.emplace_back(name);
        species.active_files.emplace_back(file);
        species.activity_mask[k] = '.';
        return static_cast<int>(exit_ok);
      }
    }
    say_line("Species " + std::string(name) + " disagrees with master list");
    return static_cast<int>(exit_disagreement);
  });
}

}  // namespace

int main(int argc, char** argv) {
  // A closed output pipe must fail the write, not kill the run mid-species
  // with temporary files left behind.
  std::signal(SIGPIPE, SIG_IGN);
  program_name = program_name_of(argc > 0 ? argv[0] : "");
  if (usage_asked(argc, argv)) {
    print_usage();
    return exit_ok;
  }
  run_start = now_ms();
  print_banner(argc, argv);

  std::string active_list, all_list;
  int code = exit_ok;
  if (!read_arguments(argc, argv, active_list, all_list, code)) return code;
  if (active_list.empty() || all_list.empty()) {
    say_line("Two lists of species must be specified");
    return exit_bad_arguments;
  }
  normalise_settings();

  if ((code = read_master_list(all_list)) != exit_ok) return code;
  long long active_reads = 0;
  if ((code = read_active_list(active_list, active_reads)) != exit_ok) return code;
  say_line("Number of species to activate: " + std::to_string(species.active_names.size()) + " of " +
           std::to_string(species.master_names.size()));

  long long done = 0, errors = 0;
  for (size_t index = 0; index < species.master_names.size(); ++index) {
    species_start = now_ms();
    if (process_species(index, species.activity_mask)) {
      ++done;
    } else {
      ++errors;
    }
  }

  say("\nLines:" + std::to_string(active_reads) + "  Species_OK:" + std::to_string(done) +
      "  Errors:" + std::to_string(errors) + "  Time:" + std::to_string((now_ms() - run_start) / 1000 / 60) + "m");
  end_line();
  return exit_ok;
}
