/*
 * Turns the arguments into settings in the shared `options` and a CommandLine that tells the
 * caller to go on or stop. ReadCommandLine looks for a help or version request in the first
 * argument, then walks the arguments once: options go to ApplyOption, the others fill source,
 * target and configuration file in that order. A bad argument ends the walk through Stop, but
 * settings applied before it stay in `options`. It has to run before ReadConfig, which opens
 * options.config_file and lets thresholds given here win over the file's.
 */
#include "command_line.h"

#include <cctype>
#include <string_view>

#include "numbers.h"
#include "options.h"

namespace orthograft {

namespace {

std::string UsageText(const std::string& program) {
  // A fresh Options, not the shared one, so the text shows the built-in values whatever has been
  // applied.
  const Options defaults;
  std::string text = "\nUsage (v " + std::string(kVersion) + "): " + program +
                     " [options] source target [" + kDefaultConfig + "]\n";
  text += " Options:\n";
  text += " -En     E-value threshold, 0=none [" + FormatG(defaults.eval) + "]\n";
  text += " -Gn     gene displaying step, 0=none [" + FormatG(defaults.display_step) + "]\n";
  text += " -M      write sorted matrix of intergenic scores [no]\n";
  text += " -U      write unsorted matrix of intergenic scores [no]\n";
  text += " -Qn     quit after: 0=matrices, 1=pass1, 2=para [" + FormatG(defaults.quit_after) + "]\n";
  text += " -Of     weight threshold for orthology [" + FormatG(defaults.orth_weight) + "]\n";
  text += " -Pf     weight threshold for paralogy [" + FormatG(defaults.para_weight) + "]\n";
  text += " -Wfile  write added orthologs to separate file [no]\n";
  return text;
}

// Only the first two characters count, so "-help" matches too. For a lone "-", arg[1] is the
// terminating NUL and nothing matches.
bool IsHelpRequest(const char* arg) {
  if (arg[0] == '?') return true;
  if (arg[0] != '-' && arg[0] != '/') return false;
  return arg[1] == 'h' || arg[1] == 'H' || arg[1] == '?';
}

// Applies one option; false for an unknown letter.
bool ApplyOption(const std::string& arg) {
  // "-E0.01" gives the letter 'E' and the value "0.01"; a lone "-" gives NUL, which no case takes,
  // and an empty value.
  char letter = arg.size() > 1 ? arg[1] : '\0';
  std::string_view value = std::string_view(arg).substr(arg.size() > 1 ? 2 : arg.size());
  switch (std::tolower(static_cast<unsigned char>(letter))) {
    // eval_set makes ReadConfig skip an EVAL entry; orth_set and para_set do the same for ORTH and
    // PARA.
    case 'e': ReadDouble(value, options.eval); options.eval_set = true; return true;
    case 'g': ReadInt(value, options.display_step); return true;
    case 'm': options.write_matrix = true; return true;
    // Turns on write_matrix as well, so ReadConfig then demands an M entry in the data section.
    case 'u': options.unsorted_matrix = options.write_matrix = true; return true;
    case 'q': ReadInt(value, options.quit_after); return true;
    case 'o': ReadDouble(value, options.orth_weight); options.orth_set = true; return true;
    case 'p': ReadDouble(value, options.para_weight); options.para_set = true; return true;
    case 'w': options.added_file.assign(value); return true;
    default: return false;
  }
}

// Starts from a new CommandLine, so any echo gathered so far is dropped and `answer` is false.
CommandLine Stop(int exit_code, std::string message) {
  CommandLine line;
  line.run = false;
  line.exit_code = exit_code;
  line.message = std::move(message);
  return line;
}

}  // namespace

std::string ProgramName(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  // The folder goes first: cutting "/opt/v1.2/run" at its last '.' would leave "/opt/v1".
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  // The long forms follow the convention of other tools: on standard output,
  // so that `orthograft --help | less` works. Only as the first argument, like
  // the short help request; elsewhere they stay invalid options.
  if (argc > 1 && std::string_view(argv[1]) == "--help") {
    CommandLine line = Stop(kOk, UsageText(ProgramName(argv[0])));
    line.answer = true;
    return line;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    CommandLine line = Stop(kOk, "orthograft " + std::string(kVersion));
    line.answer = true;
    return line;
  }
  if (argc > 1 && IsHelpRequest(argv[1])) {
    return Stop(kOk, UsageText(ProgramName(argc > 0 ? argv[0] : nullptr)));
  }
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // No name can begin with '-' or '/': "/data" is taken as option 'd' and refused.
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
      line.echo += arg + " ";
      if (!ApplyOption(arg)) return Stop(kBadCommandLine, "Invalid command line option: -" + arg.substr(1, 1));
    } else if (options.source_name.empty()) {
      options.source_name = arg;
    } else if (options.target_name.empty()) {
      options.target_name = arg;
    } else if (options.config_file == kDefaultConfig) {
      // An empty argument (an unset shell variable) fills no name.
      if (!arg.empty()) options.config_file = arg;
    } else {
      return Stop(kBadCommandLine, "Extra argument in command line: " + arg);
    }
  }
  // Too few names is no error here: source_name and target_name may still be empty.
  return line;
}

}  // namespace orthograft
