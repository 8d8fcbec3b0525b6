// The command line's options made from the settings' declarations, read with getopt_long,
// and the check of every setting's value.
#include "config/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string_view>

#include "os2/boot/report.h"

namespace config {

const char kProgramName[] = "quandrel";
const char kVersionLine[] = "quandrel 2.0";

namespace {

// The widest line of the usage text.
constexpr size_t kHelpColumns = 80;

// What an option asks of the start.
enum class Action { kSet, kHelp, kVersion };

// One option: its names, what it asks, and the setting it sets (kSet).
struct Option {
  const char* name;  // the long name, without "--"
  char letter;       // the short name, or 0
  Action action;
  const os2::Setting* setting;
};

// The options of the command line: one for each setting, then --help and --version.
std::vector<Option> OptionsOf(Settings settings) {
  std::vector<Option> options;
  for (const os2::Setting* s : settings) {
    options.push_back({s->option, s->letter, Action::kSet, s});
  }
  options.push_back({"help", 'h', Action::kHelp, nullptr});
  options.push_back({"version", 'V', Action::kVersion, nullptr});
  return options;
}

// True when the option takes a value.
bool TakesValue(const Option& option) { return option.setting && !option.setting->switch_value; }

// What getopt_long returns for an option without a letter: this plus its index.
constexpr int kFirstLongCode = 256;

// The code getopt_long returns for the option at index.
int CodeOf(const std::vector<Option>& options, size_t index) {
  const char letter = options[index].letter;
  return letter ? letter : kFirstLongCode + static_cast<int>(index);
}

// The option getopt_long's code stands for, or nullptr.
const Option* OptionOf(const std::vector<Option>& options, int code) {
  for (size_t i = 0; i < options.size(); ++i) {
    if (CodeOf(options, i) == code) return &options[i];
  }
  return nullptr;
}

// What the options of a command line ask.
struct Reading {
  Action action = Action::kSet;  // kSet: start, with the values given
  std::map<std::string, std::string> values;  // each setting's variable and its value
  std::string error;                           // a usage error's line, or empty
};

// A usage error: its line names the problem and points to --help.
Reading UsageError(const std::string& problem) {
  Reading reading;
  reading.error = std::string(kProgramName) + ": " + problem + "; see '" + kProgramName +
                  " --help'";
  return reading;
}

// The option as the user wrote it: "--name" in its long form, else "-l".
std::string Spelled(const Option& option, bool long_form) {
  if (long_form || !option.letter) return std::string("--") + option.name;
  return std::string("-") + option.letter;
}

// The error for a long option that names none of the options, or more than one of them.
Reading NoSuchLongOption(const std::vector<Option>& options, std::string_view argument) {
  std::string_view typed = argument.substr(0, argument.find('='));
  std::string_view prefix = typed.substr(2);
  const auto matches = std::count_if(options.begin(), options.end(), [&](const Option& o) {
    return std::string_view(o.name).starts_with(prefix);
  });
  return UsageError(std::string(matches > 1 ? "ambiguous" : "unknown") + " option '" +
                    os2::PlatformPrintable(typed) + "'");
}

// The error getopt_long reported with code '?' or ':' and optopt, while it read argument.
Reading OptionError(const std::vector<Option>& options, int code, std::string_view argument) {
  const Option* option = OptionOf(options, optopt);
  const bool long_form = argument.starts_with("--");
  if (code == ':') return UsageError("option '" + Spelled(*option, long_form) + "' needs a value");
  if (option) return UsageError("option '" + Spelled(*option, long_form) + "' takes no value");
  if (optopt) {
    return UsageError("unknown option '-" +
                      os2::PlatformPrintable(std::string(1, char(optopt))) + "'");
  }
  return NoSuchLongOption(options, argument);
}

// Reads the options of args in order, up to --help or --version.
Reading ReadOptions(const std::vector<Option>& options, const std::vector<std::string>& args) {
  // getopt_long may reorder its array: it gets a copy of the arguments.
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  std::vector<option> long_options;
  // '+': stop at the first argument that is no option; ':': report a missing value as ':'.
  std::string letters = "+:";
  for (size_t i = 0; i < options.size(); ++i) {
    const Option& o = options[i];
    const int has_arg = TakesValue(o) ? required_argument : no_argument;
    long_options.push_back({o.name, has_arg, nullptr, CodeOf(options, i)});
    if (o.letter) letters += std::string(1, o.letter) + (TakesValue(o) ? ":" : "");
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  Reading reading;
  optind = 0;  // a fresh scan, whatever an earlier one left
  opterr = 0;
  int code;
  while ((code = getopt_long(argc, argv.data(), letters.c_str(), long_options.data(),
                             nullptr)) != -1) {
    if (code == '?' || code == ':') return OptionError(options, code, argv[optind - 1]);
    const Option& option = *OptionOf(options, code);
    if (option.action != Action::kSet) return Reading{option.action, {}, {}};
    const os2::Setting& setting = *option.setting;
    reading.values[setting.variable] = setting.switch_value ? setting.switch_value : optarg;
  }
  if (optind < argc) {
    return UsageError("unexpected argument '" + os2::PlatformPrintable(argv[optind]) + "'");
  }
  return reading;
}

// A setting as the refusals name it: "QUANDREL_CR3 (--cr3)".
std::string Named(const os2::Setting& setting) {
  return std::string(setting.variable) + " (--" + setting.option + ")";
}

// The line that refuses a setting's value, or "" when the value is empty or well-formed.
std::string Refusal(const os2::Setting& setting, std::string_view value) {
  std::string wanted;
  if (value.empty() || setting.check(value, &wanted)) return "";
  return std::string(kProgramName) + ": " + Named(setting) + " must be " + wanted + ", not '" +
         os2::PlatformPrintable(value) + "'";
}

// The line that refuses a setting given without the one it needs or against the value of
// the one it must go with, or "" when it is empty or goes with them; value_of gives a
// setting's value.
template <typename ValueOf>
std::string Conflict(const os2::Setting& setting, const std::string& value,
                     const ValueOf& value_of) {
  if (value.empty()) return "";
  const std::string lead = std::string(kProgramName) + ": " + Named(setting);
  if (setting.needs && value_of(*setting.needs).empty()) {
    return lead + " needs " + Named(*setting.needs);
  }
  std::string problem;
  if (setting.against && !setting.agrees(value, value_of(*setting.against), &problem)) {
    return lead + " " + os2::PlatformPrintable(problem);
  }
  return "";
}

// A plan that ends the process after text on standard output or a line on standard error.
os2::StartPlan Ending(os2::StartPlan::Action action, std::string text, int status) {
  os2::StartPlan plan;
  plan.action = action;
  plan.text = std::move(text);
  plan.status = status;
  return plan;
}

// One option of the usage text: how it is written and what it does.
struct HelpRow {
  std::string spelled;
  std::string text;
};

// How the usage text writes an option: "-s, --source=SOURCE", "    --marks".
std::string HelpSpelling(const Option& option) {
  std::string spelled = option.letter ? std::string("-") + option.letter + ", " : "    ";
  spelled += std::string("--") + option.name;
  if (TakesValue(option)) spelled += std::string("=") + option.setting->value_name;
  return spelled;
}

// What the usage text says of an option.
std::string HelpText(const Option& option) {
  if (option.action == Action::kHelp) return "show this help and exit";
  if (option.action == Action::kVersion) return "show the version and exit";
  const os2::Setting& s = *option.setting;
  if (s.switch_value) return std::string(s.help) + " (" + s.variable + "=" + s.switch_value + ")";
  return std::string(s.help) + " (" + s.variable + "); " + s.value_name + " is " + s.values();
}

// text in lines of at most width columns, broken between words; a longer word stands alone.
std::vector<std::string> Wrapped(std::string_view text, size_t width) {
  std::vector<std::string> lines(1);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    std::string& line = lines.back();
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.emplace_back(word);
    } else {
      line += (line.empty() ? "" : " ") + std::string(word);
    }
    at = end + 1;
  }
  return lines;
}

}  // namespace

std::string UsageText(Settings settings) {
  std::vector<HelpRow> rows;
  size_t widest = 0;
  for (const Option& option : OptionsOf(settings)) {
    rows.push_back({HelpSpelling(option), HelpText(option)});
    widest = std::max(widest, rows.back().spelled.size());
  }
  const size_t column = 2 + widest + 2;
  std::string text = std::string("Usage: ") + kProgramName + " [OPTION]...\n" +
                     "Show absolute physical memory as a live hexadecimal and character dump.\n\n";
  for (const HelpRow& row : rows) {
    std::string lead = "  " + row.spelled;
    for (const std::string& line : Wrapped(row.text, kHelpColumns - column)) {
      lead.resize(column, ' ');
      text += lead + line + "\n";
      lead.clear();
    }
  }
  return text + "\nAn option wins over the environment variable named with it.\n" +
         "Ctrl+L switches between the physical view and the chosen CPU's linear view,\n" +
         "Ctrl+U chooses the CPU, Ctrl+W shows the page walk of the view's first byte,\n" +
         "Ctrl+K and Ctrl+E jump to the chosen CPU's TSS and LDT,\n" +
         "Ctrl+D switches the page between hex and the descriptors decoded;\n" +
         "the title bar says where the view is.\n" +
         "Ctrl+P and Ctrl+R repeat the text and the hex search backward, to the highest\n" +
         "match below the view. The hex search takes DEADBEEF (bytes as typed), 0xDEADBEEF\n" +
         "(lowest byte first) and ?? (any byte); a text after (?i) matches either case.\n" +
         "F5 takes a snapshot into the snapshots' directory (a file the size of the\n" +
         "machine's RAM) and makes it the reference; while a reference is set, the bytes\n" +
         "that differ from it are drawn red and the title names it (against 15:42:07).\n" +
         "With a reference (--against), F6 and F7 go to the next and the previous byte of\n" +
         "the physical space that differs from it, and F4 counts the bytes and 4 KB pages\n" +
         "that differ, with the first and the last.\n" +
         "The manual page " + kProgramName +
         "(1) describes the sources, the keys and the exit status.\n";
}

os2::StartPlan PlanStart(Settings settings, const std::vector<std::string>& args,
                         const Environment& environment) {
  using Plan = os2::StartPlan::Action;
  Reading reading = ReadOptions(OptionsOf(settings), args);
  if (!reading.error.empty()) return Ending(Plan::kRefuse, reading.error, 2);
  if (reading.action == Action::kHelp) return Ending(Plan::kPrint, UsageText(settings), 0);
  if (reading.action == Action::kVersion) {
    return Ending(Plan::kPrint, std::string(kVersionLine) + "\n", 0);
  }
  auto value_of = [&](const os2::Setting& setting) -> std::string {
    const auto given = reading.values.find(setting.variable);
    if (given != reading.values.end()) return given->second;
    const char* value = environment(setting.variable);
    return value ? value : "";
  };
  for (const os2::Setting* setting : settings) {
    const std::string refusal = Refusal(*setting, value_of(*setting));
    if (!refusal.empty()) return Ending(Plan::kRefuse, refusal, 2);
  }
  for (const os2::Setting* setting : settings) {
    const std::string refusal = Conflict(*setting, value_of(*setting), value_of);
    if (!refusal.empty()) return Ending(Plan::kRefuse, refusal, 2);
  }
  os2::StartPlan plan;
  plan.variables = std::move(reading.values);
  return plan;
}

}  // namespace config
