// The viewer's start in a real terminal when something is missing or wrong: no driver
// (the message box, then exit status 1), an unknown screen (one line on standard error and
// exit status 2 before any screen), and a source the driver cannot use (one line on
// standard error, never over the desktop, then the box). Malformed sources are refused
// before any screen as every malformed setting is (viewer_command_line_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/golden.h"
#include "viewer_session.h"

namespace {

using e2e::NonEmptyLines;
using e2e::ScreenText;
using e2e::TmuxSession;
using e2e::Viewer;

TEST(ViewerStartInTmux, WithoutTheDriverOnlyTheMessageBoxThenExitStatus1) {
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  ASSERT_TRUE(viewer.Start({.environment = {"KESTRIN=none"}})) << tmux.error();
  ASSERT_TRUE(tmux.WaitForText("(3) Reboot the system."));
  const std::string path = "tests/e2e/golden/viewer_missing_driver_100x32.txt";
  std::string want = golden::ReadFile(std::string(QUANDREL_SOURCE_DIR) + "/" + path);
  if (!want.empty()) tmux.WaitUntil([&] { return ScreenText(tmux) == want; });
  EXPECT_TRUE(golden::Matches(ScreenText(tmux), path));
  EXPECT_FALSE(tmux.WaitForText("Quandrel", 0)) << "no window of the viewer shows";
  tmux.SendKeys({"Enter"});
  EXPECT_EQ(tmux.WaitForExit(), 1);
  EXPECT_TRUE(tmux.WaitUntil([&] { return tmux.Modes() == e2e::kRestoredModes; }));
}

// The screens of this build, as a refusal names them.
#ifdef QUANDREL_WINDOW_SCREEN
const std::string kScreenNames = "window or terminal";
#else
const std::string kScreenNames = "terminal";
#endif

TEST(ViewerStartInTmux, AnUnknownScreenGivesOneLineOnStandardErrorAndExitStatus2) {
  struct Row {
    std::string screen;
    std::string line;
  };
  const Row kRows[] = {
      {"nosuchscreen", "quandrel: QUANDREL_SCREEN (--screen) must be " + kScreenNames +
                           ", not 'nosuchscreen'"},
      {"\033]0;x\007", "quandrel: QUANDREL_SCREEN (--screen) must be " + kScreenNames +
                         ", not '?]0;x?'"},  // a title
  };
  for (const Row& row : kRows) {
    TmuxSession tmux;
    std::string errors = tmux.dir() + "/stderr";
    ASSERT_TRUE(tmux.Start({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", e2e::ViewerPath(), errors},
                           {.environment = {"QUANDREL_SCREEN=" + row.screen}}))
        << tmux.error();
    EXPECT_EQ(tmux.WaitForExit(), 2) << row.line;
    EXPECT_EQ(e2e::ReadLines(errors), std::vector<std::string>{row.line});
    EXPECT_TRUE(NonEmptyLines(tmux).empty()) << "nothing on standard output";
    EXPECT_EQ(tmux.Modes(), e2e::kRestoredModes);
  }
}

// A driver setting that the driver cannot use, and the line it must give.
struct BadSetting {
  const char* name;
  std::string kestrin;  // "@" stands for the session's directory
  std::string line;
};

class BadDriverSetting : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadDriverSetting, GivesItsLineOutsideTheDesktopAndThenTheMissingDriverBox) {
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  auto with_dir = [&](std::string text) {
    size_t at = text.find('@');
    return at == std::string::npos ? text : text.replace(at, 1, tmux.dir());
  };
  std::string line = with_dir(GetParam().line);
  ASSERT_TRUE(viewer.Start({.environment = {"KESTRIN=" + with_dir(GetParam().kestrin)}}))
      << tmux.error();
  // The desktop shows the box, and nothing of the line is written over it.
  ASSERT_TRUE(tmux.WaitForText("(3) Reboot the system."));
  EXPECT_EQ(tmux.Query("#{alternate_on}"), "1");
  EXPECT_FALSE(tmux.WaitForText("KESTRIN:", 0)) << ScreenText(tmux);
  tmux.SendKeys({"Enter"});
  EXPECT_EQ(tmux.WaitForExit(), 1);
  // The terminal's own screen, given back, holds the line, once.
  EXPECT_TRUE(tmux.WaitUntil([&] { return tmux.Modes() == e2e::kRestoredModes; }));
  EXPECT_TRUE(tmux.WaitUntil([&] { return NonEmptyLines(tmux) == std::vector<std::string>{line}; }))
      << ScreenText(tmux);
}

INSTANTIATE_TEST_SUITE_P(
    ViewerStartInTmux, BadDriverSetting,
    ::testing::Values(
        BadSetting{"MissingFile", "file:@/missing.img",
                   "KESTRIN: cannot open @/missing.img: No such file or directory"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
