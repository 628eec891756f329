// The configuration file: folders and name patterns, fields, species, thresholds.
#pragma once

// Reads global.config_file into global. True when the whole file was read;
// false after printing its own message (if any) on standard error.
bool ReadConfig();
