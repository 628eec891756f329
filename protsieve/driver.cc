// protsieve: prepares the protein FASTA files of a collection of species for
// similarity searches. The driver reads the command line and both species
// lists, runs the per-species step for every species of the full list and
// reports the counts.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "clock.h"
#include "command_line.h"
#include "console.h"
#include "exit_codes.h"
#include "species_lists.h"
#include "species_step.h"

namespace protsieve {

namespace {

void PrintBanner(int argc, char** argv) {
  std::string text = "\n" + program_name + " v" + kVersion + ":";
  for (int i = 1; i < argc; ++i) {
    text += ' ';
    text += argv[i];
  }
  text += '\n';
  PutLine(text);
}

// What the run is doing, for the message when memory runs out.
std::string stage = "reading the command line";

int Run(int argc, char** argv) {
  program_name = ProgramName(argc > 0 ? argv[0] : "");
  if (UsageAsked(argc, argv)) {
    PrintUsage();
    return kOk;
  }
  if (VersionAsked(argc, argv)) {
    PrintVersion();
    return kOk;
  }
  const long long run_start = NowMs();
  PrintBanner(argc, argv);

  std::string active_list, all_list;
  if (StepResult read = ReadArguments(argc, argv, active_list, all_list); read.stop) return read.code;
  if (active_list.empty() || all_list.empty()) {
    PutLine("Two lists of species must be specified");
    return kBadArguments;
  }
  NormaliseSettings();

  stage = "reading the list of all species " + all_list;
  if (StepResult read = ReadMasterList(all_list); read.stop) return read.code;
  stage = "reading the list of active species " + active_list;
  long long active_reads = 0;
  if (StepResult read = ReadActiveList(active_list, active_reads); read.stop) return read.code;
  PutLine("Number of species to activate: " + std::to_string(species.active_names.size()) + " of " +
          std::to_string(species.master_names.size()));

  long long done = 0, errors = 0;
  for (size_t index = 0; index < species.master_names.size(); ++index) {
    const long long species_start = NowMs();
    stage = "processing species " + species.master_names[index];
    if (process_species(settings, species, index, species_start).ok()) {
      ++done;
    } else {
      ++errors;
    }
  }

  PutLine("\nLines:" + std::to_string(active_reads) + "  Species_OK:" + std::to_string(done) + "  Errors:" +
          std::to_string(errors) + "  Time:" + std::to_string((NowMs() - run_start) / 1000 / 60) + "m");
  return errors > 0 && settings.fail_mode == 1 ? kSpeciesFailed : kOk;
}

}  // namespace

}  // namespace protsieve

int main(int argc, char** argv) {
  // A closed output pipe must fail the write, not kill the run mid-species
  // with temporary files left behind.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return protsieve::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Unwinding has removed the temporary files of the species being written.
    std::fflush(stdout);
    std::fputs("Out of memory while ", stderr);
    std::fputs(protsieve::stage.c_str(), stderr);
    std::fputc('\n', stderr);
    return protsieve::kOutOfMemory;
  }
}
