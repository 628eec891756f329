// Program-wide settings and species tables of protsieve, and the pure helpers
// that read the command line and the species lists.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace protsieve {

inline constexpr const char* version = "1.10";

// Every exit code of the program.
enum exit_code {
  exit_ok = 0,            // normal end, usage text or help
  exit_bad_arguments = 1, // unknown option, missing value, fewer than two lists
  exit_bad_list = 2,      // a list cannot be opened or read, or has a too long line
  exit_bad_list_line = 3, // a list line without file name
  exit_disagreement = 4,  // an active species that is not in the full list
  exit_species_failed = 5, // with -f 1: the run ended, but a species failed
  exit_out_of_memory = 6, // memory ran out; the species being written keeps its old files
};

// What a step of the run came to. Every step prints its own messages; `stop`
// ends the run with `code`, and a species that fails while the run goes on
// gives exit_species_failed without stopping.
struct step_result {
  bool stop = false;
  exit_code code = exit_ok;
  bool ok() const { return !stop && code == exit_ok; }
};

inline step_result stop_with(exit_code code) { return {true, code}; }
inline step_result species_failed() { return {false, exit_species_failed}; }



// Every setting with its built-in default; set once from the command line.
struct run_settings {
  int copy_mode = 1;                 // 1: eliminate protein copies, write duplicate files
  std::string dup_path = "dup";      // folder of duplicate files
  std::string dup_ext = ".tsv";      // extension of duplicate files
  std::string input_path = "protein";  // folder of input FASTA files
  std::string output_path = "fasta";   // folder of output FASTA files
  std::string output_ext = ".fas";     // extension of output FASTA files
  int ordering = -1;                 // -1 longest first, 2 by identifier, 0 file order, else shortest first
  std::string status_path = "status";  // folder of status files
  std::string status_ext;              // extension of status files
  int status_mode = 1;               // 1: write status files
  int write_mode = 0;                // 1: write output FASTA files
  int fail_mode = 0;                 // 1: a failed species makes the exit code exit_species_failed
};

// The species of both lists; the index into the master vectors is the species index.
struct species_tables {
  std::vector<std::string> master_names, master_files;
  std::vector<std::string> active_names, active_files;
  std::string activity_mask;  // one character per master entry: '.' active, ' ' not
};

extern run_settings settings;
extern species_tables species;
extern std::string program_name;
extern long long run_start;      // elapsed-time clock at the start of the run, ms

// Milliseconds of a monotonic wall clock.
long long now_ms();

// The program name: `argv0` without its folder and from its last '.' on.
std::string program_name_of(std::string_view argv0);

// A flag value: 0 when it begins with '0', otherwise 1.
int flag_value(std::string_view value);

// Reads a leading signed decimal integer as stream extraction into an int does
// (white space skipped, trailing text ignored); false, with `value` unchanged,
// when the text does not begin with an integer or the integer is out of range.
bool read_int(std::string_view text, int& value);

// Appends a '/' to a non-empty folder that does not already end in '/' or '\'.
std::string normal_folder(std::string folder);

// Puts a '.' before a non-empty extension that does not already begin with one.
std::string normal_extension(std::string extension);

enum class list_line { skipped, entry, no_second_field, no_file_name };

// Splits the text of a species list's line number `number` into name and file
// name; `skipped` for the header line, empty lines and comments.
list_line split_list_line(std::string_view text, long long number, std::string_view& name,
                          std::string_view& file);

}  // namespace protsieve
