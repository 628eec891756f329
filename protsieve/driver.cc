// protsieve: prepares the protein FASTA files of a collection of species for
// similarity searches. The driver reads the command line and both species
// lists, runs the per-species step for every species of the full list and
// reports the counts.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "command_line.h"
#include "output.h"
#include "settings.h"
#include "species_lists.h"
#include "species_step.h"

namespace protsieve {

namespace {

void print_banner(int argc, char** argv) {
  std::string text = "\n" + program_name + " v" + version + ":";
  for (int i = 1; i < argc; ++i) {
    text += ' ';
    text += argv[i];
  }
  text += '\n';
  say_line(text);
}

// What the run is doing, for the message when memory runs out.
std::string stage = "reading the command line";

int run(int argc, char** argv) {
  program_name = program_name_of(argc > 0 ? argv[0] : "");
  if (usage_asked(argc, argv)) {
    print_usage();
    return exit_ok;
  }
  if (version_asked(argc, argv)) {
    print_version();
    return exit_ok;
  }
  run_start = now_ms();
  print_banner(argc, argv);

  std::string active_list, all_list;
  if (step_result read = read_arguments(argc, argv, active_list, all_list); read.stop) return read.code;
  if (active_list.empty() || all_list.empty()) {
    say_line("Two lists of species must be specified");
    return exit_bad_arguments;
  }
  normalise_settings();

  stage = "reading the list of all species " + all_list;
  if (step_result read = read_master_list(all_list); read.stop) return read.code;
  stage = "reading the list of active species " + active_list;
  long long active_reads = 0;
  if (step_result read = read_active_list(active_list, active_reads); read.stop) return read.code;
  say_line("Number of species to activate: " + std::to_string(species.active_names.size()) + " of " +
           std::to_string(species.master_names.size()));

  long long done = 0, errors = 0;
  for (size_t index = 0; index < species.master_names.size(); ++index) {
    const long long started_ms = now_ms();
    stage = "processing species " + species.master_names[index];
    if (process_species(species, index, started_ms).ok()) {
      ++done;
    } else {
      ++errors;
    }
  }

  say("\nLines:" + std::to_string(active_reads) + "  Species_OK:" + std::to_string(done) +
      "  Errors:" + std::to_string(errors) + "  Time:" + std::to_string((now_ms() - run_start) / 1000 / 60) + "m");
  end_line();
  return errors > 0 && settings.fail_mode == 1 ? exit_species_failed : exit_ok;
}

}  // namespace

}  // namespace protsieve

int main(int argc, char** argv) {
  // A closed output pipe must fail the write, not kill the run mid-species
  // with temporary files left behind.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return protsieve::run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Unwinding has removed the temporary files of the species being written.
    std::fflush(stdout);
    std::fputs("Out of memory while ", stderr);
    std::fputs(protsieve::stage.c_str(), stderr);
    std::fputc('\n', stderr);
    return protsieve::exit_out_of_memory;
  }
}
