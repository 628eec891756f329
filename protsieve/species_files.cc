/*
 * Writes up to three files for one species and reports the result on the console.
 * WriteSpeciesFiles opens every wanted file, fills them in one pass over the ordered proteins,
 * finishes them all and only then commits them. A failure at any stage goes through FailSpecies,
 * which prints the message and discards the outputs. The three files share one index, OutputKind,
 * across their flags, paths and handles.
 */
#include "species_files.h"

#include <algorithm>

#include "clock.h"
#include "console.h"
#include "out_file.h"

namespace protsieve {

// An active species gets a mask of dots only; any other gets the activity mask unchanged. With
// mask " . ", index 1 gives "..." and index 0 gives " . ". The index must lie within the mask.
std::string StatusMask(const std::string& activity_mask, size_t index) {
  if (activity_mask[index] == '.') return std::string(activity_mask.size(), '.');
  return activity_mask;
}

// The line holds header line number, ordinal, sequence length and mask. The ordinal is the place
// in the input file, so it does not change with the output order.
void AppendStatusLine(std::string& to, const protein_record& record, std::string_view status_mask) {
  AppendRight(to, record.header_line, 7);
  to += ' ';
  AppendRight(to, record.ordinal, 6);
  to += ' ';
  AppendRight(to, static_cast<long long>(record.sequence.size()), 5);
  to += ' ';
  to.append(status_mask);
  to += '\n';
}

namespace {

// Residues per line of a written FASTA record.
constexpr size_t kFastaWidth = 80;

// The last enumerator is the number of kinds and sizes the arrays below, so a new kind goes before
// it.
enum OutputKind { kDuplicateOutput, kStatusOutput, kFastaOutput, kOutputKinds };

// Indexed by OutputKind, so the names must keep the order of the enumerators.
const char* const kOutputNames[kOutputKinds] = {"duplicate", "status", "output FASTA"};

struct SpeciesOutputs {
  bool wanted[kOutputKinds] = {};
  std::string paths[kOutputKinds];  // as given, for messages
  fileio::OutFile files[kOutputKinds];
};

// Runs over all the files, including those that were not wanted and so never opened.
void DiscardAll(SpeciesOutputs& outputs) {
  for (fileio::OutFile& file : outputs.files) file.Discard();
}

StepResult FailSpecies(SpeciesOutputs& outputs, const char* verb, OutputKind kind) {
  PutLine(std::string("can't ") + verb + " " + kOutputNames[kind] + " file " + outputs.paths[kind]);
  DiscardAll(outputs);
  return SpeciesFailed();
}

// A sequence of 200 residues gives lines of 80, 80 and 40. One of exactly 160 gives two lines and
// no blank one, because the loop ends once nothing is left.
void PutFastaRecord(fileio::OutFile& out, const protein_record& record) {
  out.Write(">");
  out.Write(record.protein_id);
  out.Write("\n");
  std::string_view rest = record.sequence;
  while (!rest.empty()) {
    const size_t width = std::min(rest.size(), kFastaWidth);
    out.Write(rest.substr(0, width));
    out.Write("\n");
    rest.remove_prefix(width);
  }
}

// The fields are the identifier, the number of copies and each copy's identifier, so P1 repeated
// by P5 and P9 gives P1, 2, P5, P9 between tabs. `copies` holds file ordinals, so `records` must
// still be in file order. `line` is the caller's buffer, overwritten here to reuse its memory.
void PutDuplicateLine(fileio::OutFile& out, const protein_record& record, const std::vector<protein_record>& records,
                        std::string& line) {
  line = record.protein_id;
  line += '\t';
  AppendLeft(line, static_cast<long long>(record.copies.size()), 0);
  for (int copy : record.copies) {
    line += '\t';
    line += records[static_cast<size_t>(copy)].protein_id;
  }
  line += '\n';
  out.Write(line);
}

}  // namespace

StepResult WriteSpeciesFiles(const RunSettings& settings, const SpeciesTables& tables, size_t index,
                             long long species_start, const SpeciesProteins& proteins,
                             const std::vector<int>& order) {
  const std::string& name = tables.master_names[index];
  SpeciesOutputs outputs;
  outputs.wanted[kDuplicateOutput] = settings.copy_mode == 1;
  outputs.wanted[kStatusOutput] = settings.status_mode == 1;
  outputs.wanted[kFastaOutput] = settings.write_mode == 1;
  outputs.paths[kDuplicateOutput] = settings.dup_path + name + settings.dup_ext;
  outputs.paths[kStatusOutput] = settings.status_path + name + settings.status_ext;
  outputs.paths[kFastaOutput] = settings.output_path + name + settings.output_ext;
  // All wanted files are opened before any protein is written, so a file that cannot be created
  // stops the species before that work starts.
  for (int kind = 0; kind < kOutputKinds; ++kind) {
    if (!outputs.wanted[kind]) continue;
    if (!outputs.files[kind].OpenReplace(outputs.paths[kind]).ok()) {
      return FailSpecies(outputs, "create", static_cast<OutputKind>(kind));
    }
  }

  const std::vector<protein_record>& records = proteins.records;
  const std::string status_mask = StatusMask(tables.activity_mask, index);
  const bool skip_copies = settings.copy_mode == 1;
  long long written = 0;
  std::string line;
  for (int at : order) {
    const protein_record& record = records[static_cast<size_t>(at)];
    // Copies are left out of every file here; their identifiers survive in the duplicate line of
    // the first occurrence. In other copy modes every record is written.
    if (skip_copies && record.is_copy) continue;
    if (outputs.wanted[kFastaOutput]) {
      PutFastaRecord(outputs.files[kFastaOutput], record);
      // Counts FASTA records only, for the closing console text.
      ++written;
    }
    if (outputs.wanted[kStatusOutput]) {
      line.clear();
      AppendStatusLine(line, record, status_mask);
      outputs.files[kStatusOutput].Write(line);
    }
    if (outputs.wanted[kDuplicateOutput] && !record.copies.empty()) {
      PutDuplicateLine(outputs.files[kDuplicateOutput], record, records, line);
    }
    // The writes above return nothing that is checked, so their errors surface here, once per
    // protein, and a full disk ends the loop early.
    for (OutputKind kind : {kFastaOutput, kStatusOutput, kDuplicateOutput}) {
      if (outputs.files[kind].failed()) return FailSpecies(outputs, "write", kind);
    }
  }

  // Finishing can itself fail, so every file must pass this step before the first commit below
  // replaces anything.
  for (OutputKind kind : {kStatusOutput, kDuplicateOutput, kFastaOutput}) {
    if (outputs.wanted[kind] && !outputs.files[kind].Finish().ok()) return FailSpecies(outputs, "write", kind);
  }
  // Only now that every file of the species is complete do the old ones go;
  // the status file last, so that it never describes outputs not yet in
  // place. A rename that fails is a file that could not be created.
  for (OutputKind kind : {kDuplicateOutput, kFastaOutput, kStatusOutput}) {
    if (outputs.wanted[kind] && !outputs.files[kind].Commit().ok()) return FailSpecies(outputs, "create", kind);
  }

  std::string tail;
  if (settings.write_mode == 1) {
    AppendRight(tail, written, 6);
    tail += " of ";
    AppendRight(tail, static_cast<long long>(records.size()), 6);
    tail += " proteins written in ";
  }
  // Integer division drops the fraction: 2999 ms shows as 2 seconds.
  AppendRight(tail, (NowMs() - species_start) / 1000, 3);
  tail += 's';
  PutLine(tail);
  return {};
}

}  // namespace protsieve
