// The command line of orthograft: help request, options and positional names.
#pragma once

#include <string>

namespace orthograft {

// Exit codes of the run, one per failing stage.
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
  kOutOfMemory = 12,
};

// What the command line decided: the run goes on (`run`), or it ends with
// `exit_code` after `message` and an end of line are written to standard error
// (to standard output when `answer`: what --help and --version ask for).
struct CommandLine {
  bool run = true;
  int exit_code = kOk;
  std::string message;
  bool answer = false;
  std::string echo;  // every option argument as typed, each followed by a blank
};

// The program name shown by the usage text: `argv0` cut after its last '/' or
// '\' and stripped from its last '.' on.
std::string ProgramName(const char* argv0);

// Reads the help request (a first argument --help or --version, or one that
// begins with -h, -?, /h, /? or ?), the options and the positional names into
// options.
CommandLine ReadCommandLine(int argc, const char* const* argv);

}  // namespace orthograft
