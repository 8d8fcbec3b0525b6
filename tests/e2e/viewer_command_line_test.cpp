// The real viewer's command line in a terminal: --help, --version and usage errors end
// before any screen opens; options win over their variables; a source the driver does not
// install gives the missing-driver box and status 1, as the variable does. A bad
// QUANDREL_MARKS ends the viewer before any screen as a usage error does.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "viewer_session.h"

namespace {

using e2e::NonEmptyLines;
using e2e::ScreenText;
using e2e::TmuxSession;
using e2e::Viewer;

// The whole text of a file, empty when it cannot be read.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The version the About box shows: what follows "Version" in its text in the resources.
std::string AboutBoxVersion() {
  std::string script = ReadText(QUANDREL_SOURCE_DIR "/res/quandrel.rc");
  const std::string mark = "\"Version";
  size_t at = script.find(mark);
  if (at == std::string::npos) return "";
  size_t from = script.find_first_not_of(' ', at + mark.size());
  return script.substr(from, script.find('"', from) - from);
}

// A command line that ends the viewer before it shows anything.
struct EarlyEnd {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out_begins;  // what standard output begins with
  bool out_whole;          // and is nothing more
  std::vector<std::string> errors;  // the lines on standard error
  std::vector<std::string> environment;  // VAR=value beside KESTRIN and QUANDREL_SCREEN
};

class EndsBeforeAnyScreen : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(EndsBeforeAnyScreen, WithItsStatusAndOutput) {
  const EarlyEnd& c = GetParam();
  TmuxSession tmux;
  const std::string out = tmux.dir() + "/stdout", err = tmux.dir() + "/stderr";
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "o=$1 e=$2; shift 2; exec \"$0\" \"$@\" >\"$o\" 2>\"$e\"",
                                   e2e::ViewerPath(), out, err};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::vector<std::string> environment = {"KESTRIN=sim", "QUANDREL_SCREEN=terminal"};
  environment.insert(environment.end(), c.environment.begin(), c.environment.end());
  ASSERT_TRUE(tmux.Start(argv, {.environment = environment})) << tmux.error();
  EXPECT_EQ(tmux.WaitForExit(), c.status);
  std::string printed = ReadText(out);
  EXPECT_EQ(printed.substr(0, c.out_begins.size()), c.out_begins) << printed;
  if (c.out_whole) {
    EXPECT_EQ(printed, c.out_begins);
  }
  EXPECT_EQ(e2e::ReadLines(err), c.errors);
  EXPECT_TRUE(NonEmptyLines(tmux).empty()) << ScreenText(tmux);
  EXPECT_EQ(tmux.Modes(), e2e::kRestoredModes);
}

INSTANTIATE_TEST_SUITE_P(
    ViewerCommandLine, EndsBeforeAnyScreen,
    ::testing::Values(
        EarlyEnd{"Help", {"--help"}, 0, "Usage: quandrel [OPTION]...\n", false, {}, {}},
        EarlyEnd{"Version", {"-V"}, 0, "quandrel " + AboutBoxVersion() + "\n", true, {}, {}},
        EarlyEnd{"UnknownOption", {"--frob"}, 2, "", true,
                 {"quandrel: unknown option '--frob'; see 'quandrel --help'"}, {}},
        EarlyEnd{"MalformedSource", {"--source", "file:"}, 2, "", true,
                 {"quandrel: invalid value 'file:' for --source; see 'quandrel --help'"}, {}},
        EarlyEnd{"UnknownScreen", {"--screen=bogus"}, 2, "", true,
                 {"quandrel: invalid value 'bogus' for --screen; see 'quandrel --help'"}, {}},
        EarlyEnd{"BadMarks", {}, 2, "", true,
                 {"quandrel: QUANDREL_MARKS must be 1 or 0, not 'yes'"}, {"QUANDREL_MARKS=yes"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ViewerCommandLine, OptionsWinOverTheirVariables) {
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  ASSERT_TRUE(viewer.Start(
      {.environment = {"KESTRIN=none", "QUANDREL_SCREEN=bogus", "QUANDREL_MARKS=yes"}},
      {"--source=file:" + viewer.image(), "--screen", "terminal", "--marks"}))
      << tmux.error();
  ASSERT_TRUE(viewer.WaitForPageAt(0)) << ScreenText(tmux);
  tmux.SendKeys({"C-c"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
}

// A well-formed source that the driver does not install, and what is left on the terminal.
struct UnusedSource {
  const char* name;
  std::string source;             // "@" stands for the session's directory
  std::vector<std::string> left;  // the lines on the terminal's own screen afterwards
};

class SourceWithoutDriver : public ::testing::TestWithParam<UnusedSource> {};

TEST_P(SourceWithoutDriver, GivesTheMissingDriverBoxAndStatus1) {
  Viewer viewer;  // its KESTRIN=file:<image> is what the option overrides
  TmuxSession& tmux = viewer.tmux();
  auto with_dir = [&](std::string text) {
    size_t at = text.find('@');
    return at == std::string::npos ? text : text.replace(at, 1, tmux.dir());
  };
  ASSERT_TRUE(viewer.Start({}, {"--source=" + with_dir(GetParam().source)})) << tmux.error();
  ASSERT_TRUE(tmux.WaitForText("(3) Reboot the system.")) << ScreenText(tmux);
  tmux.SendKeys({"Enter"});
  EXPECT_EQ(tmux.WaitForExit(), 1);
  std::vector<std::string> left;
  for (const std::string& line : GetParam().left) left.push_back(with_dir(line));
  EXPECT_TRUE(tmux.WaitUntil([&] { return tmux.Modes() == e2e::kRestoredModes; }));
  EXPECT_TRUE(tmux.WaitUntil([&] { return NonEmptyLines(tmux) == left; })) << ScreenText(tmux);
}

INSTANTIATE_TEST_SUITE_P(
    ViewerCommandLine, SourceWithoutDriver,
    ::testing::Values(
        UnusedSource{"None", "none", {}},
        UnusedSource{"MissingFile", "file:@/missing.img",
                     {"KESTRIN: cannot open @/missing.img: No such file or directory"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
