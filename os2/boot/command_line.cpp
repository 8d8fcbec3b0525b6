// The command line's options as a table, read with getopt_long.
#include "os2/boot/command_line.h"

#include <getopt.h>

#include <cstddef>
#include <iterator>
#include <string_view>

#include "os2/boot/platform.h"

namespace os2 {

const char kUsageText[] =
    "Usage: quandrel [OPTION]...\n"
    "Show absolute physical memory as a live hexadecimal and character dump.\n"
    "\n"
    "  -s, --source=SOURCE  read memory from SOURCE (KESTRIN): sim (the simulated PC,\n"
    "                       the default), file:PATH, qemu:SOCKET, qemu:unix:SOCKET,\n"
    "                       core:PATH, devmem or none\n"
    "      --screen=SCREEN  show the viewer on SCREEN (QUANDREL_SCREEN): terminal or\n"
    "                       window\n"
    "      --scale=N        draw the window's cells at N times their size, 1 to 8\n"
    "                       (QUANDREL_WINDOW_SCALE)\n"
    "      --marks          mark bytes that change (QUANDREL_MARKS=1)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "An option wins over the environment variable named with it.\n"
    "The manual page quandrel(1) describes the sources, the keys and the exit status.\n";

const char kVersionLine[] = "quandrel 2.0";

namespace {

// True for the sources the driver knows: a name, or a kind followed by a path.
bool SourceWellFormed(std::string_view value) {
  if (value == "sim" || value == "none" || value == "devmem") return true;
  // qemu:unix: before qemu:, so that "qemu:unix:" alone is no socket named "unix:".
  for (std::string_view kind : {"file:", "qemu:unix:", "qemu:", "core:"}) {
    if (value.starts_with(kind)) return value.size() > kind.size();
  }
  return false;
}

// True for the screens a configuration can have.
bool ScreenNamed(std::string_view value) { return value == "terminal" || value == "window"; }

// One option: its names, what it stands for and what it accepts.
struct Option {
  const char* name;      // the long name, without "--"
  char letter;           // the short name, or 0
  CommandAction action;  // kRun for an option that sets a variable
  const char* variable;  // the variable it sets (kRun)
  const char* fixed;     // the value of an option that takes none; nullptr when it takes one
  bool (*well_formed)(std::string_view value);  // nullptr: any value that is not empty
};

const Option kOptions[] = {
    {"source", 's', CommandAction::kRun, "KESTRIN", nullptr, SourceWellFormed},
    {"screen", 0, CommandAction::kRun, "QUANDREL_SCREEN", nullptr, ScreenNamed},
    {"scale", 0, CommandAction::kRun, "QUANDREL_WINDOW_SCALE", nullptr, nullptr},
    {"marks", 0, CommandAction::kRun, "QUANDREL_MARKS", "1", nullptr},
    {"help", 'h', CommandAction::kHelp, nullptr, nullptr, nullptr},
    {"version", 'V', CommandAction::kVersion, nullptr, nullptr, nullptr},
};

// What getopt_long returns for an option without a letter: this plus its index.
constexpr int kFirstLongCode = 256;

// The code getopt_long returns for the option.
int CodeOf(size_t index) {
  const char letter = kOptions[index].letter;
  return letter ? letter : kFirstLongCode + static_cast<int>(index);
}

// The option getopt_long's code stands for, or nullptr.
const Option* OptionOf(int code) {
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    if (CodeOf(i) == code) return &kOptions[i];
  }
  return nullptr;
}

// True when the option takes a value.
bool TakesValue(const Option& option) { return option.variable && !option.fixed; }

// A usage error's result: its line names the problem and points to --help.
CommandLine UsageError(const std::string& problem) {
  CommandLine result;
  result.action = CommandAction::kUsageError;
  result.error = "quandrel: " + problem + "; see 'quandrel --help'";
  return result;
}

// The option as the user wrote it: "--name" in its long form, else "-l".
std::string Spelled(const Option& option, bool long_form) {
  if (long_form || !option.letter) return std::string("--") + option.name;
  return std::string("-") + option.letter;
}

// The error for a long option that names none of the table, or more than one of it.
CommandLine NoSuchLongOption(std::string_view argument) {
  std::string_view typed = argument.substr(0, argument.find('='));
  std::string_view prefix = typed.substr(2);
  int matches = 0;
  for (const Option& option : kOptions) {
    matches += std::string_view(option.name).starts_with(prefix);
  }
  return UsageError(std::string(matches > 1 ? "ambiguous" : "unknown") + " option '" +
                    PlatformPrintable(typed) + "'");
}

// The error getopt_long reported with code '?' or ':' and optopt, while it read argument.
CommandLine OptionError(int code, std::string_view argument) {
  const Option* option = OptionOf(optopt);
  const bool long_form = argument.starts_with("--");
  if (code == ':') return UsageError("option '" + Spelled(*option, long_form) + "' needs a value");
  if (option) return UsageError("option '" + Spelled(*option, long_form) + "' takes no value");
  if (optopt) {
    return UsageError("unknown option '-" + PlatformPrintable(std::string(1, char(optopt))) + "'");
  }
  return NoSuchLongOption(argument);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  // getopt_long may reorder its array: it gets a copy of the arguments.
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  std::vector<option> long_options;
  // '+': stop at the first argument that is no option; ':': report a missing value as ':'.
  std::string letters = "+:";
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const Option& o = kOptions[i];
    const int has_arg = TakesValue(o) ? required_argument : no_argument;
    long_options.push_back({o.name, has_arg, nullptr, CodeOf(i)});
    if (o.letter) letters += std::string(1, o.letter) + (TakesValue(o) ? ":" : "");
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  CommandLine result;
  optind = 0;  // a fresh scan, whatever an earlier one left
  opterr = 0;
  int code;
  int long_index = -1;  // set by getopt_long when it read an option's long form
  while ((code = getopt_long(argc, argv.data(), letters.c_str(), long_options.data(),
                             &long_index)) != -1) {
    if (code == '?' || code == ':') return OptionError(code, argv[optind - 1]);
    const bool long_form = long_index >= 0;
    long_index = -1;
    const Option& option = *OptionOf(code);
    if (option.action != CommandAction::kRun) return CommandLine{option.action, {}, {}};
    std::string value = option.fixed ? option.fixed : optarg;
    if (value.empty()) {
      return UsageError("option '" + Spelled(option, long_form) + "' needs a value");
    }
    if (option.well_formed && !option.well_formed(value)) {
      return UsageError("invalid value '" + PlatformPrintable(value) + "' for --" + option.name);
    }
    result.settings[option.variable] = value;
  }
  if (optind < argc) return UsageError("unexpected argument '" + PlatformPrintable(argv[optind]) + "'");
  return result;
}

std::string MarksValueError(const char* value) {
  const std::string_view v = value ? value : "";
  if (v.empty() || v == "0" || v == "1") return "";
  return "quandrel: QUANDREL_MARKS must be 1 or 0, not '" + PlatformPrintable(v) + "'";
}

}  // namespace os2
