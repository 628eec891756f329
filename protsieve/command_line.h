// The command line of protsieve: usage text, options and the two list names.
#pragma once

#include <string>

#include "settings.h"

namespace protsieve {

// True when the usage text is asked for: no argument, a first argument
// --help, or one beginning with '?', or with '-' or '/' followed by '?', 'h'
// or 'H'.
bool usage_asked(int argc, const char* const* argv);

// True when the first argument is --version.
bool version_asked(int argc, const char* const* argv);

// Prints the usage text with the built-in defaults.
void print_usage();

// Prints the program's name and version.
void print_version();

// Reads the options into the settings and the two list names, printing the
// messages of a failure; stops the run after a failure or a usage request.
step_result read_arguments(int argc, const char* const* argv, std::string& active_list, std::string& all_list);

// Completes the folder settings with a '/' and the extensions with a leading '.'.
void normalise_settings();

}  // namespace protsieve
