// The real viewer's command line in a terminal: --help, --version and usage errors end
// before any screen opens, and an output that cannot be written is one line and status 1;
// options win over their variables; a malformed value of a setting is the same one line
// and status 2 before any screen, whether its option or its variable gave it; a
// well-formed source the driver does not install gives the missing-driver box and status
// 1, as the variable does; the view starts at the address given, or at 0 after the
// refusal of one past the space.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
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

// The shell's redirections of standard output: to the file the test reads, to a device
// where every write fails with ENOSPC, and none (standard output closed).
const std::string kToTheFile = ">\"$o\"";
const std::string kToAFullDevice = ">/dev/full";
const std::string kClosed = ">&-";

// A command line that ends the viewer before it shows anything.
struct EarlyEnd {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out_begins;  // what standard output begins with
  bool out_whole;          // and is nothing more
  std::vector<std::string> errors;  // the lines on standard error
  std::vector<std::string> environment;  // VAR=value beside KESTRIN and QUANDREL_SCREEN
  std::string out_to = kToTheFile;       // how the shell redirects standard output
};

// What a viewer that ended by itself left: its status, standard output and error lines.
struct Ended {
  int status = -1;
  std::string out;
  std::vector<std::string> errors;
};

// Runs the viewer with args and, beside KESTRIN=sim and QUANDREL_SCREEN=terminal (which
// environment may set again), the environment given, with standard output redirected by
// out_to, until it ends by itself; the pane must be left empty and the terminal's modes as
// they were.
Ended RunUntilItEnds(TmuxSession& tmux, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment,
                     const std::string& out_to = kToTheFile) {
  const std::string out = tmux.dir() + "/stdout", err = tmux.dir() + "/stderr";
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "o=$1 e=$2; shift 2; exec \"$0\" \"$@\" " + out_to + " 2>\"$e\"",
      e2e::ViewerPath(), out, err};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> settings = {"KESTRIN=sim", "QUANDREL_SCREEN=terminal"};
  settings.insert(settings.end(), environment.begin(), environment.end());
  Ended ended;
  EXPECT_TRUE(tmux.Start(argv, {.environment = settings})) << tmux.error();
  ended.status = tmux.WaitForExit();
  ended.out = ReadText(out);
  ended.errors = e2e::ReadLines(err);
  EXPECT_TRUE(NonEmptyLines(tmux).empty()) << ScreenText(tmux);
  EXPECT_EQ(tmux.Modes(), e2e::kRestoredModes);
  return ended;
}

// An early end's row prints as its name.
void PrintTo(const EarlyEnd& row, std::ostream* out) { *out << row.name; }

class EndsBeforeAnyScreen : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(EndsBeforeAnyScreen, WithItsStatusAndOutput) {
  const EarlyEnd& c = GetParam();
  TmuxSession tmux;
  Ended ended = RunUntilItEnds(tmux, c.args, c.environment, c.out_to);
  EXPECT_EQ(ended.status, c.status);
  EXPECT_EQ(ended.out.substr(0, c.out_begins.size()), c.out_begins) << ended.out;
  if (c.out_whole) {
    EXPECT_EQ(ended.out, c.out_begins);
  }
  EXPECT_EQ(ended.errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    ViewerCommandLine, EndsBeforeAnyScreen,
    ::testing::Values(
        EarlyEnd{"Help", {"--help"}, 0, "Usage: quandrel [OPTION]...\n", false, {}, {}},
        EarlyEnd{"Version", {"-V"}, 0, "quandrel " + AboutBoxVersion() + "\n", true, {}, {}},
        EarlyEnd{"UnknownOption", {"--frob"}, 2, "", true,
                 {"quandrel: unknown option '--frob'; see 'quandrel --help'"}, {}},
        EarlyEnd{"MissingValue", {"--source"}, 2, "", true,
                 {"quandrel: option '--source' needs a value; see 'quandrel --help'"}, {}},
        EarlyEnd{"HelpToAFullOutput", {"--help"}, 1, "", true,
                 {"quandrel: write error: No space left on device"}, {}, kToAFullDevice},
        EarlyEnd{"VersionToAFullOutput", {"--version"}, 1, "", true,
                 {"quandrel: write error: No space left on device"}, {}, kToAFullDevice},
        EarlyEnd{"HelpToAClosedOutput", {"-h"}, 1, "", true,
                 {"quandrel: write error: Bad file descriptor"}, {}, kClosed}),
    [](const auto& row) { return std::string(row.param.name); });

// A value that a setting refuses, and the one line that refuses it.
struct Refusal {
  const char* name;
  std::string option;    // the option that takes the value; empty for a switch
  std::string variable;  // the variable that holds it
  std::string value;
  std::string line;
  std::vector<std::string> environment;  // beside it: the screen, the display
};

// A refusal's row prints as its name.
void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class RefusedEitherWay : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedEitherWay, WithOneLineAndStatus2BeforeAnyScreen) {
  const Refusal& c = GetParam();
  std::vector<std::string> by_variable = c.environment;
  by_variable.push_back(c.variable + "=" + c.value);
  struct Way {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> environment;
  };
  std::vector<Way> ways = {{"variable", {}, by_variable}};
  if (!c.option.empty()) ways.push_back({"option", {c.option + "=" + c.value}, c.environment});
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    TmuxSession tmux;
    Ended ended = RunUntilItEnds(tmux, way.args, way.environment);
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.errors, std::vector<std::string>{c.line});
    EXPECT_NE(tmux.Query("#{pane_title}"), "x");
  }
}

// The sources' line begins so.
const std::string kSourceLine = "quandrel: KESTRIN (--source) must be ";
// The screens of this build, as a refusal names them.
#ifdef QUANDREL_WINDOW_SCREEN
const std::string kScreenNames = "window or terminal";
#else
const std::string kScreenNames = "terminal";
#endif

// The refusals of every setting of this build.
std::vector<Refusal> Refusals() {
  std::vector<Refusal> rows = {
      {"UnknownSource", "--source", "KESTRIN", "bogus",
       kSourceLine + "sim, file:PATH, qemu:SOCKET, core:PATH, devmem or none, not 'bogus'"},
      {"FileWithoutPath", "--source", "KESTRIN", "file:",
       kSourceLine + "file: followed by the path of a memory file, as in file:/tmp/guest.ram, "
                     "not 'file:'"},
      {"QemuWithoutSocket", "--source", "KESTRIN", "qemu:unix:",
       kSourceLine + "qemu: followed by the path of QEMU's QMP socket, as in "
                     "qemu:/tmp/qmp.sock, not 'qemu:unix:'"},
      {"UnknownScreen", "--screen", "QUANDREL_SCREEN", "bogus",
       "quandrel: QUANDREL_SCREEN (--screen) must be " + kScreenNames + ", not 'bogus'"},
      {"ScreenWithATitle", "--screen", "QUANDREL_SCREEN", "\033]0;x\007",
       "quandrel: QUANDREL_SCREEN (--screen) must be " + kScreenNames + ", not '?]0;x?'"},
      {"Marks", "", "QUANDREL_MARKS", "yes",
       "quandrel: QUANDREL_MARKS (--marks) must be 1 or 0, not 'yes'"},
      {"Address", "--address", "QUANDREL_ADDRESS", "zz",
       "quandrel: QUANDREL_ADDRESS (--address) must be a hexadecimal address such as B8000 or "
       "0x1_0000_0000, not 'zz'"},
  };
#ifdef QUANDREL_WINDOW_SCREEN
  const std::string scale = "quandrel: QUANDREL_WINDOW_SCALE (--scale) must be a whole number "
                            "from 1 to 8, not ";
  rows.push_back({"ScaleWithoutADisplay", "--scale", "QUANDREL_WINDOW_SCALE", "9", scale + "'9'",
                  {"QUANDREL_SCREEN=window", "DISPLAY=", "WAYLAND_DISPLAY="}});
  rows.push_back({"ScaleOnTheTerminal", "--scale", "QUANDREL_WINDOW_SCALE", "0", scale + "'0'"});
  rows.push_back({"ScaleWithATitle", "--scale", "QUANDREL_WINDOW_SCALE", "\033]0;x\007",
                  scale + "'?]0;x?'", {"QUANDREL_SCREEN=", "DISPLAY=:9999", "WAYLAND_DISPLAY="}});
#endif
  return rows;
}

INSTANTIATE_TEST_SUITE_P(ViewerCommandLine, RefusedEitherWay, ::testing::ValuesIn(Refusals()),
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

// A start address given by its option or its variable, where the view starts and whether
// the refusal of an address past the space flashes first.
struct StartAt {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  uint32_t at;
  bool refused;
};

// A start's row prints as its name.
void PrintTo(const StartAt& row, std::ostream* out) { *out << row.name; }

class StartsAtTheAddress : public ::testing::TestWithParam<StartAt> {};

TEST_P(StartsAtTheAddress, OrAt0AfterTheRefusalFlashed) {
  const StartAt& c = GetParam();
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  ASSERT_TRUE(viewer.Start({.environment = c.environment}, c.args)) << tmux.error();
  if (c.refused) {
    EXPECT_TRUE(viewer.WaitForFlash("Address is out of range.")) << ScreenText(tmux);
  }
  EXPECT_TRUE(viewer.WaitForPage(c.at, e2e::ImageBytes(c.at, 256))) << ScreenText(tmux);
  tmux.SendKeys({"C-c"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ViewerCommandLine, StartsAtTheAddress,
    ::testing::Values(
        StartAt{"ByTheOption", {"--address=B8000"}, {}, e2e::kTextScreenAt, false},
        StartAt{"ByTheVariable", {}, {"QUANDREL_ADDRESS=0xb_8000"}, e2e::kTextScreenAt, false},
        StartAt{"TheOptionWins", {"--address", "2345"}, {"QUANDREL_ADDRESS=zz"}, 0x2345, false},
        StartAt{"PastTheSpace", {"--address=0x1000000"}, {}, 0, true}),
    [](const auto& row) { return std::string(row.param.name); });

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
