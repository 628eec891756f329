// The configuration file: folders and name patterns, fields, species, thresholds.
#pragma once

namespace orthograft {

// Reads options.config_file into options (folders, patterns, fields,
// thresholds) and collection (species). True when the whole file was read; false
// after printing its own message (if any) on standard error.
bool ReadConfig();

}  // namespace orthograft
