// The two species lists of protsieve: the full (master) list and the list of
// new or modified species, which decides the activity mask.
#pragma once

#include <string>

#include "settings.h"

namespace protsieve {

// Reads the master list at `path` into the species tables and sizes the
// activity mask; a failure prints its message and stops the run.
step_result read_master_list(const std::string& path);

// Reads the active list at `path`, marking the matched master entries in the
// activity mask; a failure prints its message and stops the run. `reads`
// counts the line reads.
step_result read_active_list(const std::string& path, long long& reads);

}  // namespace protsieve
