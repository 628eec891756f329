// The run's options: the method's thresholds and the run's flags from the
// command line and the configuration, and the folders and name patterns of
// the collection's files. The initial values are the defaults, which the
// usage text shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orthograft {

inline constexpr const char* kVersion = "0.8";
inline constexpr const char* kDefaultConfig = "config.ini";

struct Options {
  double eval = 1e-10;
  double para_weight = 0.5;
  double orth_weight = 0.5;
  // Set on the command line, which wins over the configuration file.
  bool eval_set = false;
  bool para_set = false;
  bool orth_set = false;
  int32_t display_step = 10;
  bool write_matrix = false;
  bool unsorted_matrix = false;
  int32_t quit_after = -1;
  std::string source_name;
  std::string target_name;
  std::string config_file = kDefaultConfig;
  std::string info_folder, info_ext;
  std::string orth_folder, orth_ext;
  std::string para_folder, para_ext;
  std::string score_folder, score_ext, score_sep;
  std::string matrix_folder, matrix_ext, matrix_sep;
  std::string added_file;  // -W: the added pairs go to this file, not the target's table
  std::vector<std::string> fields;  // the protein and gene column names
};

extern Options options;

// Whether a link with this E-value counts as present: not above the threshold
// (a NaN counts, as in every comparison of the method).
inline bool IsAccepted(double evalue) { return !(evalue > options.eval); }

// The looser E-value bound of self scores, paralog groups and the matrix
// reader's self links: 50 times the threshold.
inline double LooseEvalueBound() { return 50 * options.eval; }

}  // namespace orthograft
