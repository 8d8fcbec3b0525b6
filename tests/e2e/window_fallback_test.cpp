// The window screen's fallback: when the window cannot be opened (its font missing, the
// display unreachable, SDL not loadable), the viewer says why in one line and runs in the
// terminal instead. And its libraries: a viewer on the terminal has none of them. (A bad
// scale is refused before any screen, as every malformed setting is:
// viewer_command_line_test.cpp.)
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tmux_session.h"
#include "window_e2e.h"

namespace {

// Runs the viewer with a display set and the settings given, ends it with SIGTERM once it
// shows in the terminal, and returns what is left in the terminal: its standard error.
std::vector<std::string> LinesOfAViewerInTheTerminal(e2e::TmuxSession& tmux,
                                                     const std::vector<std::string>& settings) {
  e2e::TmuxOptions options;
  options.cols = 160;  // room for the longest line
  options.environment = e2e::ViewerSanitizerSettings();
  for (const char* setting : {"DISPLAY=:9999", "WAYLAND_DISPLAY=", "QUANDREL_SCREEN=", "KESTRIN=sim"}) {
    options.environment.push_back(setting);
  }
  options.environment.insert(options.environment.end(), settings.begin(), settings.end());
  std::vector<std::string> said;
  EXPECT_TRUE(tmux.Start({QUANDREL_BINARY}, options)) << tmux.error();
  EXPECT_TRUE(tmux.WaitForText("F1=About")) << "the viewer in the terminal";
  kill(tmux.Pid(), SIGTERM);
  EXPECT_EQ(tmux.WaitForExit(), 0);
  for (const std::string& line : tmux.ScreenLines()) {
    if (!line.empty()) said.push_back(line);
  }
  return said;
}

TEST(WindowFallback, AnUnreachableDisplayLeavesTheViewerInTheTerminal) {
  e2e::TmuxSession tmux;
  std::vector<std::string> said = LinesOfAViewerInTheTerminal(tmux, {});
  ASSERT_EQ(said.size(), 1u) << "one line on standard error, not:\n" << ::testing::PrintToString(said);
  EXPECT_EQ(said[0].rfind("quandrel: cannot open a window: ", 0), 0u) << said[0];
  const std::string tail = "; using the terminal instead";
  EXPECT_EQ(said[0].substr(said[0].size() - tail.size()), tail) << said[0];
}

TEST(WindowFallback, AnSdlThatCannotBeLoadedLeavesTheViewerInTheTerminal) {
  e2e::TmuxSession tmux;
  const std::string broken = tmux.dir() + "/libSDL2-2.0.so.0";
  std::ofstream(broken) << "not a library\n";  // found first, and refused by the loader
  std::vector<std::string> said =
      LinesOfAViewerInTheTerminal(tmux, {"LD_LIBRARY_PATH=" + tmux.dir()});
  ASSERT_EQ(said.size(), 1u) << "one line on standard error, not:\n"
                             << ::testing::PrintToString(said);
  EXPECT_EQ(said[0].rfind("quandrel: cannot load libSDL2-2.0.so.0: " + broken + ": ", 0), 0u)
      << said[0];
  const std::string tail = "; using the terminal instead";
  EXPECT_EQ(said[0].substr(said[0].size() - tail.size()), tail) << said[0];
}

// The libraries of the window screen, none of which a viewer on the terminal maps.
constexpr const char* kWindowLibraries[] = {"libSDL2", "libX11", "libwayland"};

TEST(WindowFallback, AViewerOnTheTerminalMapsNoLibraryOfTheWindowScreen) {
  e2e::TmuxSession tmux;
  e2e::TmuxOptions options;
  options.environment = e2e::ViewerSanitizerSettings();
  for (const char* setting : {"DISPLAY=", "WAYLAND_DISPLAY=", "QUANDREL_SCREEN=", "KESTRIN=sim"}) {
    options.environment.push_back(setting);
  }
  ASSERT_TRUE(tmux.Start({QUANDREL_BINARY}, options)) << tmux.error();
  ASSERT_TRUE(tmux.WaitForText("F1=About")) << "the viewer in the terminal";
  std::ifstream maps("/proc/" + std::to_string(tmux.Pid()) + "/maps");
  ASSERT_TRUE(maps) << "the viewer's mappings";
  for (std::string line; std::getline(maps, line);) {
    for (const char* library : kWindowLibraries) {
      EXPECT_EQ(line.find(library), std::string::npos) << line;
    }
  }
  kill(tmux.Pid(), SIGTERM);
  EXPECT_EQ(tmux.WaitForExit(), 0);
}

}  // namespace
