// The window screen's fallback: when the window cannot be opened (its font missing, the
// display unreachable), the viewer says why in one line and runs in the terminal instead.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tmux_session.h"
#include "window_e2e.h"

namespace {

TEST(WindowFallback, AnUnreachableDisplayLeavesTheViewerInTheTerminal) {
  e2e::TmuxSession tmux;
  e2e::TmuxOptions options;
  options.environment = e2e::ViewerSanitizerSettings();
  for (const char* setting : {"DISPLAY=:9999", "WAYLAND_DISPLAY=", "QUANDREL_SCREEN=", "KESTRIN=sim"}) {
    options.environment.push_back(setting);
  }
  ASSERT_TRUE(tmux.Start({QUANDREL_BINARY}, options)) << tmux.error();
  ASSERT_TRUE(tmux.WaitForText("F1=About")) << "the viewer in the terminal";
  kill(tmux.Pid(), SIGTERM);
  EXPECT_EQ(tmux.WaitForExit(), 0);
  std::vector<std::string> said;  // what is left in the terminal: standard error
  for (const std::string& line : tmux.ScreenLines()) {
    if (!line.empty()) said.push_back(line);
  }
  ASSERT_EQ(said.size(), 1u) << "one line on standard error, not:\n" << ::testing::PrintToString(said);
  EXPECT_EQ(said[0].rfind("quandrel: cannot open a window: ", 0), 0u) << said[0];
  const std::string tail = "; using the terminal instead";
  EXPECT_EQ(said[0].substr(said[0].size() - tail.size()), tail) << said[0];
}

}  // namespace
