// protsieve's exit codes, and what a step of the run came to.
#pragma once

namespace protsieve {

// Every exit code of the program.
enum ExitCode {
  kOk = 0,              // normal end, usage text or help
  kBadArguments = 1,    // unknown option, missing value, fewer than two lists
  kBadList = 2,         // a list cannot be opened or read, or has a too long line
  kBadListLine = 3,     // a list line without file name
  kDisagreement = 4,    // an active species that is not in the full list
  kSpeciesFailed = 5,   // with -f 1: the run ended, but a species failed
  kOutOfMemory = 6,     // memory ran out; the species being written keeps its old files
};

// What a step of the run came to. Every step prints its own messages; `stop`
// ends the run with `code`, and a species that fails while the run goes on
// gives kSpeciesFailed without stopping.
struct StepResult {
  bool stop = false;
  ExitCode code = kOk;
  bool ok() const { return !stop && code == kOk; }
};

inline StepResult StopWith(ExitCode code) { return {true, code}; }
inline StepResult SpeciesFailed() { return {false, kSpeciesFailed}; }

}  // namespace protsieve
