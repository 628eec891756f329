// The files protsieve writes for one species: duplicate, status and output
// FASTA, each replacing the old one only once all are complete.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "exit_codes.h"
#include "proteome.h"
#include "settings.h"
#include "species_tables.h"

namespace protsieve {

// The last column of the status lines of master entry `index`.
std::string StatusMask(const std::string& activity_mask, size_t index);

// Appends one status line of `record`.
void AppendStatusLine(std::string& to, const protein_record& record, std::string_view status_mask);

// Writes the files of master entry `index` that `settings` ask for, the
// proteins in `order` (indices into proteins.records), and prints the end of
// the species' line; on a failure prints why and fails the species, leaving
// the old files as they were.
StepResult WriteSpeciesFiles(const RunSettings& settings, const SpeciesTables& tables, size_t index,
                             long long species_start, const SpeciesProteins& proteins,
                             const std::vector<int>& order);

}  // namespace protsieve
