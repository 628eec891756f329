// orthograft: adds a species from outside the usual genome databases to a
// multi-species collection. main reads like the run: stage after stage.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "config.h"
#include "matrix.h"
#include "pass.h"
#include "readers.h"
#include "records.h"
#include "stats.h"
#include "text.h"
#include "writers.h"

namespace {

// Exit codes, one per failing stage.
enum ExitCode {
  kOk = 0,
  kBadCommandLine = 1,
  kConfigError = 2,
  kBadSpecies = 3,
  kGeneInfoError = 4,
  kTableError = 5,
  kScoreMatrixError = 6,
  kMatrixOutputError = 7,
  kParalogOutputError = 10,
  kOrthologOutputError = 11,
};

// Ends the run. The records are left to the operating system: tearing down
// millions of genes one by one would only cost time.
[[noreturn]] void Finish(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

[[noreturn]] void Fail(int code, std::string_view message, std::string_view detail) {
  Put(stderr, message);
  Put(stderr, detail);
  EndLine(stderr);
  Finish(code);
}

std::string ProgramName(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

void PrintUsage(const std::string& program) {
  std::string text = "\nUsage (v " + std::string(version) + "): " + program +
                     " [options] source target [" + def_config + "]\n";
  text += " Options:\n";
  text += " -En     E-value threshold, 0=none [" + FormatG(1e-10) + "]\n";
  text += " -Gn     gene displaying step, 0=none [" + FormatG(10) + "]\n";
  text += " -M      write sorted matrix of intergenic scores [no]\n";
  text += " -U      write unsorted matrix of intergenic scores [no]\n";
  text += " -Qn     quit after: 0=matrices, 1=pass1, 2=para [" + FormatG(-1) + "]\n";
  text += " -Of     weight threshold for orthology [" + FormatG(0.5) + "]\n";
  text += " -Pf     weight threshold for paralogy [" + FormatG(0.5) + "]\n";
  text += " -Wfile  write added orthologs to separate file [no]\n";
  Put(stderr, text);
  EndLine(stderr);
}

bool IsHelpRequest(const char* arg) {
  if (arg[0] == '?') return true;
  if (arg[0] != '-' && arg[0] != '/') return false;
  return arg[1] == 'h' || arg[1] == 'H' || arg[1] == '?';
}

// Applies one option; false for an unknown letter.
bool ApplyOption(const std::string& arg) {
  char letter = arg.size() > 1 ? arg[1] : '\0';
  std::string_view value = std::string_view(arg).substr(arg.size() > 1 ? 2 : arg.size());
  switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 'e': ReadDouble(value, global.eval); global.eval_set = true; return true;
    case 'g': ReadInt(value, global.display_step); return true;
    case 'm': global.write_matrix = true; return true;
    case 'u': global.unsorted_matrix = global.write_matrix = true; return true;
    case 'q': ReadInt(value, global.quit_after); return true;
    case 'o': ReadDouble(value, global.orth_weight); global.orth_set = true; return true;
    case 'p': ReadDouble(value, global.para_weight); global.para_set = true; return true;
    case 'w': global.added_file.assign(value); return true;
    default: return false;
  }
}

// Reads options and positional names into global; returns the options echo.
std::string ReadCommandLine(int argc, char** argv) {
  std::string echo;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
      echo += arg + " ";
      if (!ApplyOption(arg)) Fail(kBadCommandLine, "Invalid command line option: -", arg.substr(1, 1));
    } else if (global.source_name.empty()) {
      global.source_name = arg;
    } else if (global.target_name.empty()) {
      global.target_name = arg;
    } else if (global.config_file == def_config) {
      // An empty argument (an unset shell variable) fills no name.
      if (!arg.empty()) global.config_file = arg;
    } else {
      Fail(kBadCommandLine, "Extra argument in command line: ", arg);
    }
  }
  return echo;
}

void FindSpecies() {
  for (int j = 0; j < global.n_species; ++j) {
    if (global.species[j].name == global.source_name) global.source = j;
    else if (global.species[j].name == global.target_name) global.target = j;
  }
  if (global.source_name.empty() || global.source < 0)
    Fail(kBadSpecies, "Invalid name of source species: ", global.source_name);
  if (global.target_name.empty() || global.target < 0)
    Fail(kBadSpecies, "Invalid name of target species: ", global.target_name);
}

void PrintBanner(const std::string& echo) {
  std::string text = "\nUtility for adding non-Ensembl species (version " + std::string(version) + ")\n\n";
  text += "Total species: " + std::to_string(global.n_species) + "  Options: " + echo + "\n";
  text += "Add: " + global.source_name + "(" + std::to_string(global.source) + ") -> " +
          global.target_name + "(" + std::to_string(global.target) + ") eval=" + FormatG(global.eval) +
          " orth=" + FormatG(global.orth_weight) + " para=" + FormatG(global.para_weight) + "\n";
  Put(stdout, text);
  EndLine(stdout);
}

void ReadAllGeneInfo() {
  for (int k = 0; k < global.n_species; ++k) {
    std::string path = global.info_folder + global.species[k].name + global.info_ext;
    Put(stdout, "Reading gene info file " + path + " ...");
    EndLine(stdout);
    if (!ReadGeneInfo(k)) Fail(kGeneInfoError, "Gene info file error: ", path);
  }
  EndLine(stdout);
}

void ReadTargetTables() {
  const std::string& name = global.target_name;
  std::string path = global.orth_folder + name + global.orth_ext;
  Put(stdout, "Reading orthologs from " + path + " ...");
  StartProgress();
  if (!ReadShortData(global.target, false)) Fail(kTableError, "Table of orthologs error: ", path);
  EndLine(stdout);
  path = global.para_folder + name + global.para_ext;
  Put(stdout, "Reading paralogs from " + path + " ...");
  StartProgress();
  if (!ReadShortData(global.target, true)) Fail(kTableError, "Table of paralogs error: ", path);
  EndLine(stdout);
}

// The four species pairs of the score and gene matrices, in their order.
struct SpeciesPair {
  int first, second;
};
SpeciesPair MatrixPair(int k) {
  int s = global.source, t = global.target;
  const SpeciesPair pairs[4] = {{s, t}, {t, s}, {s, s}, {t, t}};
  return pairs[k];
}

void ReadScoreMatrices() {
  for (int k = 0; k < 4; ++k) {
    SpeciesPair p = MatrixPair(k);
    std::string path = global.score_folder + global.species[p.first].name + global.score_sep +
                       global.species[p.second].name + global.score_ext;
    Put(stdout, "Reading score matrix " + path + " ...");
    StartProgress();
    if (!ReadMatrix(p.first, p.second)) Fail(kScoreMatrixError, "Matrix of scores error: ", path);
    EndLine(stdout);
  }
}

void WriteGeneMatrices() {
  for (int k = 0; k < 4; ++k) {
    SpeciesPair p = MatrixPair(k);
    std::string path = global.matrix_folder + global.species[p.first].name + global.matrix_sep +
                       global.species[p.second].name + global.matrix_ext;
    Put(stdout, "Writing gene matrix " + path + " ...");
    StartProgress();
    if (!WriteMatrix(p.first, p.second)) Fail(kMatrixOutputError, "Matrix output error: ", path);
    EndLine(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::clock_t start_clock = std::clock();
  std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
  if (argc > 1 && IsHelpRequest(argv[1])) {
    PrintUsage(program);
    Finish(kOk);
  }
  std::string echo = ReadCommandLine(argc, argv);
  if (!ReadConfig()) Fail(kConfigError, "Error in config file ", global.config_file);
  FindSpecies();
  PrintBanner(echo);

  ReadAllGeneInfo();
  ReadTargetTables();
  ReadScoreMatrices();
  if (global.write_matrix) WriteGeneMatrices();
  if (global.quit_after == 0) Finish(kOk);

  FilterHomologs();
  if (global.quit_after == 1) Finish(kOk);
  if (!WriteParalogs()) Finish(kParalogOutputError);
  if (global.quit_after == 2) Finish(kOk);
  if (!WriteOrthologs()) Finish(kOrthologOutputError);
  PrintStatistics(start_clock);
  Finish(kOk);
}
