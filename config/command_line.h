// The program's command line, read from the declarations of its settings
// (os2/boot/setting.h), and the check of every setting before the platform starts:
//
//   quandrel [OPTION]...
//     --NAME=VALUE, --NAME VALUE  a setting's option: its variable gets VALUE
//     -L VALUE, -LVALUE           the same, for a setting with a letter
//     --NAME                      a switch: its variable gets the switch's value
//     -h, --help                  the usage text on standard output, status 0
//     -V, --version               the version line on standard output, status 0
//                                 (the platform makes an output it cannot write one
//                                 line on standard error and status 1)
//
// Each option stands for its environment variable and wins over it. Options are read in
// order and a later one wins over an earlier one; --help and --version act where they
// stand. Long options may be shortened to any unique prefix. An unknown option, a
// missing value or any argument that is no option is a usage error: one line that names
// it and points to --help, status 2.
//
// Then each setting's value, from its option or else from the environment, passes the
// setting's check, in the order of the declarations; an empty value means the setting's
// default and passes. The first value refused ends the start with one line, the same
// whichever way the value came, and status 2:
//   quandrel: VARIABLE (--NAME) must be WHAT IS WANTED, not 'VALUE'
// Every line quotes values and options with the bytes outside printable ASCII shown as '?'.
#ifndef QUANDREL_CONFIG_COMMAND_LINE_H
#define QUANDREL_CONFIG_COMMAND_LINE_H

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "os2/boot/platform.h"
#include "os2/boot/setting.h"

namespace config {

// The program's name, which begins its lines, and the line --version prints.
extern const char kProgramName[];
extern const char kVersionLine[];

// The settings that the command line offers, in the order of the help and of the checks.
using Settings = std::span<const os2::Setting* const>;

// The value of an environment variable, or null when it is unset.
using Environment = std::function<const char*(const char* variable)>;

// The usage text that --help prints, made from the settings' declarations, every line at
// most 80 columns wide and ended with a line end.
std::string UsageText(Settings settings);

// What args (args[0] the program's name) and the environment ask of the start: the
// variables that options set; the usage text or the version line to print, status 0; or
// a usage error's or a refusal's line, status 2. Uses getopt_long, so it is not to be
// called from two threads at once.
os2::StartPlan PlanStart(Settings settings, const std::vector<std::string>& args,
                         const Environment& environment);

}  // namespace config

#endif  // QUANDREL_CONFIG_COMMAND_LINE_H
