// The per-species step of protsieve: read one species' FASTA file, find the
// proteins that repeat an earlier sequence, order the proteins and write the
// species' duplicate, status and output FASTA files.
#pragma once

#include <cstddef>

#include "exit_codes.h"
#include "settings.h"
#include "species_tables.h"

namespace protsieve {

// The per-species step for master entry `index` of `tables`, begun at
// `species_start` (NowMs): writes the species' files as `settings` ask, or
// prints why not and fails the species. It reads nothing but its arguments.
StepResult process_species(const RunSettings& settings, const SpeciesTables& tables, size_t index,
                           long long species_start);

}  // namespace protsieve
