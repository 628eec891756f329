// The two species lists of protsieve: the full (master) list and the list of
// new or modified species, which decides the activity mask.
#pragma once

#include <string>

// Reads the master list at `path` into the species tables and sizes the
// activity mask; 0 or the exit code of the failure, after printing its message.
int read_master_list(const std::string& path);

// Reads the active list at `path`, marking the matched master entries in the
// activity mask; 0 or the exit code of the failure. `reads` counts the line reads.
int read_active_list(const std::string& path, long long& reads);
