// The program's command line: what it asks of the start-up.
//
//   quandrel [OPTION]...
//     -s, --source=SOURCE   KESTRIN=SOURCE; SOURCE is sim, none, devmem, or file:, qemu:,
//                           qemu:unix: or core: followed by a path
//         --screen=SCREEN   QUANDREL_SCREEN=SCREEN; SCREEN is terminal or window
//         --scale=N         QUANDREL_WINDOW_SCALE=N, as given (the window screen judges it)
//         --marks           QUANDREL_MARKS=1
//     -h, --help            the usage text on standard output, status 0
//     -V, --version         the version line on standard output, status 0
//
// Each option stands for its environment variable and wins over it: the start-up sets the
// variable before anything reads it. Options are read in order and a later one wins over
// an earlier one; --help and --version act where they stand. Long options may be
// shortened to any unique prefix. An unknown option, a missing, empty or malformed value,
// or any argument that is no option is a usage error: one line for standard error that
// names it and points to --help, status 2.
#ifndef QUANDREL_OS2_BOOT_COMMAND_LINE_H
#define QUANDREL_OS2_BOOT_COMMAND_LINE_H

#include <map>
#include <string>
#include <vector>

namespace os2 {

// What the command line asks the start-up to do.
enum class CommandAction { kRun, kHelp, kVersion, kUsageError };

struct CommandLine {
  CommandAction action = CommandAction::kRun;
  // kRun: the environment variables to set before the start-up reads them, with values.
  std::map<std::string, std::string> settings;
  // kUsageError: the line for standard error, without its line end. Values and options
  // it quotes show every byte outside printable ASCII as '?'.
  std::string error;
};

// The usage text that --help prints, ending with a line end.
extern const char kUsageText[];
// The version line that --version prints, without its line end.
extern const char kVersionLine[];

// Reads a command line: args[0] is the program's name, the rest its arguments. Uses
// getopt_long, so it is not to be called from two threads at once.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The start-up's verdict on QUANDREL_MARKS (value null when it is unset): an empty string
// for 1, 0, empty or unset; for anything else the line for standard error, "quandrel:
// QUANDREL_MARKS must be 1 or 0, not '...'" with the value's bytes outside printable
// ASCII shown as '?'.
std::string MarksValueError(const char* value);

}  // namespace os2

#endif  // QUANDREL_OS2_BOOT_COMMAND_LINE_H
