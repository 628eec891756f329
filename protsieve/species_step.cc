/*
 * Takes one species from its FASTA file to its written outputs, building a single console line
 * along the way. The steps pass one local SpeciesProteins along, whose store backs every sequence
 * view until the function returns.
 */
#include "species_step.h"

#include <string>
#include <vector>

#include "console.h"
#include "proteome.h"
#include "sieve.h"
#include "species_files.h"

namespace protsieve {

StepResult process_species(const RunSettings& settings, const SpeciesTables& tables, size_t index,
                           long long species_start) {
  std::string prefix;
  AppendLeft(prefix, tables.master_names[index] + "...", 36);
  Put(prefix);

  SpeciesProteins proteins;
  if (StepResult read = ReadFasta(settings.input_path + tables.master_files[index], proteins); !read.ok()) return read;
  if (settings.copy_mode == 1) {
    // Must run before the files are written, since it sets the copy marks and links the writer
    // relies on.
    const CopyCounts counts = FindCopies(proteins.records);
    std::string text = " p=";
    AppendLeft(text, static_cast<long long>(proteins.records.size()), 6);
    text += " dup=";
    AppendLeft(text, counts.dup, 5);
    text += " max=";
    AppendLeft(text, counts.max, 2);
    text += " grp=";
    AppendLeft(text, counts.grp, 5);
    Put(text);
  }
  const std::vector<int> order = OrderProteins(proteins.records, settings.ordering);
  return WriteSpeciesFiles(settings, tables, index, species_start, proteins, order);
}

}  // namespace protsieve
