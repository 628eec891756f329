// The settings of a protsieve run, with their built-in defaults.
#pragma once

#include <string>

namespace protsieve {

// Every setting with its built-in default, which the usage text shows; set
// once from the command line (command_line.h) and only read afterwards.
struct RunSettings {
  int copy_mode = 1;                   // 1: eliminate protein copies, write duplicate files
  std::string dup_path = "dup";        // folder of duplicate files
  std::string dup_ext = ".tsv";        // extension of duplicate files
  std::string input_path = "protein";  // folder of input FASTA files
  std::string output_path = "fasta";   // folder of output FASTA files
  std::string output_ext = ".fas";     // extension of output FASTA files
  int ordering = -1;                   // -1 longest first, 2 by identifier, 0 file order, else shortest first
  std::string status_path = "status";  // folder of status files
  std::string status_ext;              // extension of status files
  int status_mode = 1;                 // 1: write status files
  int write_mode = 0;                  // 1: write output FASTA files
  int fail_mode = 0;                   // 1: a failed species makes the exit code kSpeciesFailed
};

}  // namespace protsieve
