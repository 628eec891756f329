// The two species lists of protsieve: the full (master) list and the list of
// new or modified species, which decides the activity mask.
#pragma once

#include <string>
#include <string_view>

#include "exit_codes.h"
#include "species_tables.h"

namespace protsieve {

// The species tables of the run, filled by the two list readers below.
extern SpeciesTables species;

enum class ListLine { kSkipped, kEntry, kNoSecondField, kNoFileName };

// Splits the text of a species list's line number `number` into name and file
// name; kSkipped for the header line, empty lines and comments.
ListLine SplitListLine(std::string_view text, long long number, std::string_view& name, std::string_view& file);

// Reads the master list at `path` into the species tables and sizes the
// activity mask; a failure prints its message and stops the run.
StepResult ReadMasterList(const std::string& path);

// Reads the active list at `path`, marking the matched master entries in the
// activity mask; a failure prints its message and stops the run. `reads`
// counts the line reads.
StepResult ReadActiveList(const std::string& path, long long& reads);

}  // namespace protsieve
