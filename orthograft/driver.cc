// orthograft: adds a species from outside the usual genome databases to a
// multi-species collection. main reads like the run: stage after stage.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "collection.h"
#include "command_line.h"
#include "config.h"
#include "console.h"
#include "gene_matrix.h"
#include "numbers.h"
#include "options.h"
#include "pass.h"
#include "paths.h"
#include "readers.h"
#include "stats.h"
#include "target_table.h"
#include "writers.h"

namespace orthograft {

namespace {

// What the run is doing, for the message when memory runs out.
std::string stage = "reading the command line";

// Ends the run. The records are left to the operating system: tearing down
// millions of genes one by one would only cost time.
[[noreturn]] void Finish(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

[[noreturn]] void Fail(int code, std::string_view message, std::string_view detail) {
  Put(stderr, message);
  PutLine(stderr, detail);
  Finish(code);
}

void FindSpecies() {
  for (int j = 0; j < collection.n_species; ++j) {
    if (collection.species[j].name == options.source_name) collection.source = j;
    else if (collection.species[j].name == options.target_name) collection.target = j;
  }
  if (options.source_name.empty() || collection.source < 0)
    Fail(kBadSpecies, "Invalid name of source species: ", options.source_name);
  if (options.target_name.empty() || collection.target < 0)
    Fail(kBadSpecies, "Invalid name of target species: ", options.target_name);
}

void PrintBanner(const std::string& echo) {
  std::string text = "\nUtility for adding non-Ensembl species (version " + std::string(kVersion) + ")\n\n";
  text += "Total species: " + std::to_string(collection.n_species) + "  Options: " + echo + "\n";
  text += "Add: " + options.source_name + "(" + std::to_string(collection.source) + ") -> " +
          options.target_name + "(" + std::to_string(collection.target) + ") eval=" + FormatG(options.eval) +
          " orth=" + FormatG(options.orth_weight) + " para=" + FormatG(options.para_weight) + "\n";
  PutLine(stdout, text);
}

void ReadAllGeneInfo() {
  for (int k = 0; k < collection.n_species; ++k) {
    std::string path = GeneInfoPath(k);
    stage = "reading gene info file " + path;
    PutLine(stdout, "Reading gene info file " + path + " ...");
    if (!ReadGeneInfo(k)) Fail(kGeneInfoError, "Gene info file error: ", path);
  }
  EndLine(stdout);
}

// Whether the run ends by appending to the target's ortholog table.
bool AppendsOrthologs() {
  return options.added_file.empty() && options.quit_after != 0 && options.quit_after != 1 && options.quit_after != 2;
}

void ReadTargetTables() {
  std::string path = OrthologTablePath(collection.target);
  stage = "reading orthologs from " + path;
  // Locked before it is read: a run that appends keeps the table to itself
  // until its block is in place, so that concurrent runs lose nothing.
  const bool appends = AppendsOrthologs();
  target_table.Lock(path, appends);
  Put(stdout, "Reading orthologs from " + path + " ...");
  StartProgress();
  if (!ReadShortData(collection.target, false)) Fail(kTableError, "Table of orthologs error: ", path);
  if (!appends) target_table.Release();
  EndLine(stdout);
  path = ParalogTablePath(collection.target);
  stage = "reading paralogs from " + path;
  Put(stdout, "Reading paralogs from " + path + " ...");
  StartProgress();
  if (!ReadShortData(collection.target, true)) Fail(kTableError, "Table of paralogs error: ", path);
  EndLine(stdout);
}

// The four species pairs of the score and gene matrices, in their order.
struct SpeciesPair {
  int first, second;
};
SpeciesPair MatrixPair(int k) {
  int s = collection.source, t = collection.target;
  const SpeciesPair pairs[4] = {{s, t}, {t, s}, {s, s}, {t, t}};
  return pairs[k];
}

// A stage that visits the four species pairs: reading the score matrices,
// or writing the gene matrices.
struct MatrixStage {
  const char* title;  // on the console, before the path
  const char* doing;  // the same, for the out-of-memory message
  std::string (*path_of)(int a, int b);
  bool (*run)(int a, int b);
  ExitCode failure_code;
  const char* failure;  // before the path, on standard error
};

ScoreMatrixReader score_matrices;
bool ReadScoreMatrix(int a, int b) { return score_matrices.Read(a, b); }

const MatrixStage kReadScoreMatrices = {"Reading score matrix ", "reading score matrix ", ScoreMatrixPath,
                                        ReadScoreMatrix, kScoreMatrixError, "Matrix of scores error: "};
const MatrixStage kWriteGeneMatrices = {"Writing gene matrix ", "writing gene matrix ", GeneMatrixPath,
                                        WriteGeneMatrix, kMatrixOutputError, "Matrix output error: "};

void RunMatrixStage(const MatrixStage& m) {
  for (int k = 0; k < 4; ++k) {
    SpeciesPair p = MatrixPair(k);
    std::string path = m.path_of(p.first, p.second);
    stage = m.doing + path;
    Put(stdout, m.title + path + " ...");
    StartProgress();
    if (!m.run(p.first, p.second)) Fail(m.failure_code, m.failure, path);
    EndLine(stdout);
  }
}

void Run(int argc, char** argv) {
  std::clock_t start_clock = std::clock();
  CommandLine line = ReadCommandLine(argc, argv);
  if (line.answer) {
    PutLine(stdout, line.message);
    Finish(line.exit_code);
  }
  if (!line.run) Fail(line.exit_code, line.message, "");
  stage = "reading the configuration file " + options.config_file;
  if (!ReadConfig()) Fail(kConfigError, "Error in config file ", options.config_file);
  FindSpecies();
  PrintBanner(line.echo);

  ReadAllGeneInfo();
  ReadTargetTables();
  RunMatrixStage(kReadScoreMatrices);
  if (options.write_matrix) RunMatrixStage(kWriteGeneMatrices);
  if (options.quit_after == 0) Finish(kOk);

  stage = "processing " + options.source_name + " genes";
  FilterHomologs();
  if (options.quit_after == 1) Finish(kOk);
  stage = "writing the paralog table";
  if (!WriteParalogs()) Finish(kParalogOutputError);
  if (options.quit_after == 2) Finish(kOk);
  stage = "writing the ortholog pairs";
  if (!WriteOrthologs()) Finish(kOrthologOutputError);
  stage = "writing the statistics";
  PrintStatistics(start_clock);
  Finish(kOk);
}

}  // namespace

}  // namespace orthograft

int main(int argc, char** argv) {
  // A gene matrix written to a pipe whose reader has gone must fail as a
  // write, with its message, not end the run silently.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    orthograft::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Unwinding has removed the temporary file being written and rolled back
    // an unfinished append.
    orthograft::Fail(orthograft::kOutOfMemory, "Out of memory while ", orthograft::stage);
  }
}
