// The command line: each option in its forms, each error with its line, --help, --version.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "os2/boot/command_line.h"

namespace {

using os2::CommandAction;
using os2::CommandLine;
using os2::ParseCommandLine;
using Settings = std::map<std::string, std::string>;

struct Case {
  std::vector<std::string> args;  // after the program's name
  CommandAction action;
  Settings settings;  // kRun
  std::string error;  // kUsageError: the line without "quandrel: " and "; see 'quandrel --help'"
};

// A command line that runs with the settings given.
Case Run(std::vector<std::string> args, Settings settings) {
  return {std::move(args), CommandAction::kRun, std::move(settings), ""};
}

// A command line that is a usage error with its problem.
Case Wrong(std::vector<std::string> args, std::string problem) {
  return {std::move(args), CommandAction::kUsageError, {}, std::move(problem)};
}

// A command line that asks for the usage text or the version.
Case Asks(std::vector<std::string> args, CommandAction action) {
  return {std::move(args), action, {}, ""};
}

const Case kCases[] = {
    Run({}, {}),
    Run({"--"}, {}),
    // --source in each form and each source.
    Run({"-s", "none"}, {{"KESTRIN", "none"}}),
    Run({"-snone"}, {{"KESTRIN", "none"}}),
    Run({"--source=none"}, {{"KESTRIN", "none"}}),
    Run({"--source", "none"}, {{"KESTRIN", "none"}}),
    Run({"--sou=none"}, {{"KESTRIN", "none"}}),
    Run({"--source=sim"}, {{"KESTRIN", "sim"}}),
    Run({"--source=devmem"}, {{"KESTRIN", "devmem"}}),
    Run({"--source=file:/tmp/guest.ram"}, {{"KESTRIN", "file:/tmp/guest.ram"}}),
    Run({"--source=qemu:/tmp/qmp.sock"}, {{"KESTRIN", "qemu:/tmp/qmp.sock"}}),
    Run({"--source=qemu:unix:/tmp/qmp.sock"}, {{"KESTRIN", "qemu:unix:/tmp/qmp.sock"}}),
    Run({"--source=core:/tmp/guest.core"}, {{"KESTRIN", "core:/tmp/guest.core"}}),
    Run({"--source=file:relative"}, {{"KESTRIN", "file:relative"}}),
    // The other variables.
    Run({"--screen=terminal"}, {{"QUANDREL_SCREEN", "terminal"}}),
    Run({"--screen", "window"}, {{"QUANDREL_SCREEN", "window"}}),
    Run({"--scale=3"}, {{"QUANDREL_WINDOW_SCALE", "3"}}),
    Run({"--scale", "9"}, {{"QUANDREL_WINDOW_SCALE", "9"}}),  // the window screen judges it
    Run({"--marks"}, {{"QUANDREL_MARKS", "1"}}),
    Run({"-s", "sim", "--screen=window", "--scale=2", "--marks"},
        {{"KESTRIN", "sim"}, {"QUANDREL_SCREEN", "window"}, {"QUANDREL_WINDOW_SCALE", "2"},
         {"QUANDREL_MARKS", "1"}}),
    Run({"-s", "none", "--source=sim", "--screen=window", "--screen=terminal"},
        {{"KESTRIN", "sim"}, {"QUANDREL_SCREEN", "terminal"}}),
    // --help and --version act where they stand.
    Asks({"-h"}, CommandAction::kHelp),
    Asks({"--help"}, CommandAction::kHelp),
    Asks({"--he"}, CommandAction::kHelp),
    Asks({"--help", "--frob"}, CommandAction::kHelp),
    Asks({"--source=none", "-h", "extra"}, CommandAction::kHelp),
    Asks({"-V"}, CommandAction::kVersion),
    Asks({"--version"}, CommandAction::kVersion),
    Asks({"--version", "--help"}, CommandAction::kVersion),
    // Unknown options.
    Wrong({"--frob"}, "unknown option '--frob'"),
    Wrong({"--frob=1"}, "unknown option '--frob'"),
    Wrong({"-x"}, "unknown option '-x'"),
    Wrong({"--frob", "--help"}, "unknown option '--frob'"),
    Wrong({"--sc=2"}, "ambiguous option '--sc'"),
    Wrong({"-source=sim"}, "invalid value 'ource=sim' for --source"),  // -s, then its value
    // Missing and empty values.
    Wrong({"--source"}, "option '--source' needs a value"),
    Wrong({"-s"}, "option '-s' needs a value"),
    Wrong({"--screen"}, "option '--screen' needs a value"),
    Wrong({"--scale"}, "option '--scale' needs a value"),
    Wrong({"--source="}, "option '--source' needs a value"),
    Wrong({"-s", ""}, "option '-s' needs a value"),
    Wrong({"--source", ""}, "option '--source' needs a value"),
    Wrong({"--screen", ""}, "option '--screen' needs a value"),
    Wrong({"--scale="}, "option '--scale' needs a value"),
    // Malformed values.
    Wrong({"--source=bogus"}, "invalid value 'bogus' for --source"),
    Wrong({"-s", "simulated"}, "invalid value 'simulated' for --source"),
    Wrong({"--source=file:"}, "invalid value 'file:' for --source"),
    Wrong({"--source=qemu:"}, "invalid value 'qemu:' for --source"),
    Wrong({"--source=qemu:unix:"}, "invalid value 'qemu:unix:' for --source"),
    Wrong({"--source=core:"}, "invalid value 'core:' for --source"),
    Wrong({"--source=FILE:/tmp/x"}, "invalid value 'FILE:/tmp/x' for --source"),
    Wrong({"--screen=bogus"}, "invalid value 'bogus' for --screen"),
    Wrong({"--screen=Window"}, "invalid value 'Window' for --screen"),
    // Values where there are none.
    Wrong({"--marks=1"}, "option '--marks' takes no value"),
    Wrong({"--help=x"}, "option '--help' takes no value"),
    Wrong({"--version=2"}, "option '--version' takes no value"),
    // Arguments that are no option.
    Wrong({"extra"}, "unexpected argument 'extra'"),
    Wrong({"--marks", "extra"}, "unexpected argument 'extra'"),
    Wrong({"--", "--help"}, "unexpected argument '--help'"),
    Wrong({"-"}, "unexpected argument '-'"),
    // What a line quotes shows bytes outside printable ASCII as '?'.
    Wrong({"--source=\x1b[2J"}, "invalid value '?[2J' for --source"),
    Wrong({"--fr\xc3\xa9"}, "unknown option '--fr\?\?'"),
    Wrong({"-\x01"}, "unknown option '-?'"),
    Wrong({"\x1b]0;title\x07"}, "unexpected argument '?]0;title?'"),
};

TEST(CommandLine, EachCaseGivesItsActionSettingsAndLine) {
  for (const Case& c : kCases) {
    std::vector<std::string> args = {"quandrel"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    CommandLine got = ParseCommandLine(args);
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.settings, c.settings);
    EXPECT_EQ(got.error, c.error.empty() ? "" : "quandrel: " + c.error + "; see 'quandrel --help'");
  }
}

}  // namespace
