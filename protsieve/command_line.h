// The command line of protsieve: program name and version, usage text,
// options and the two list names.
#pragma once

#include <string>
#include <string_view>

#include "exit_codes.h"
#include "settings.h"

namespace protsieve {

inline constexpr const char* kVersion = "1.10";

// The settings of the run, read from the command line.
extern RunSettings settings;

// The program's name as the usage text and the banner show it.
extern std::string program_name;

// The program name: `argv0` without its folder and from its last '.' on.
std::string ProgramName(std::string_view argv0);

// True when the usage text is asked for: no argument, a first argument
// --help, or one beginning with '?', or with '-' or '/' followed by '?', 'h'
// or 'H'.
bool UsageAsked(int argc, const char* const* argv);

// True when the first argument is --version.
bool VersionAsked(int argc, const char* const* argv);

// Prints the usage text with the built-in defaults.
void PrintUsage();

// Prints the program's name and version.
void PrintVersion();

// Reads the options into the settings and the two list names, printing the
// messages of a failure; stops the run after a failure or a usage request.
StepResult ReadArguments(int argc, const char* const* argv, std::string& active_list, std::string& all_list);

// Completes the folder settings with a '/' and the extensions with a leading '.'.
void NormaliseSettings();

}  // namespace protsieve
