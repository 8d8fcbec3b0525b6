// The real binary in a real X server: build/quandrel on a private Xvfb display, keys typed
// with xdotool, the window's picture taken with ImageMagick's import.
//
// QUANDREL_UPDATE_SCREENSHOT=1 also writes the picture of TypesAnAddressAndShowsItsPage to
// docs/window.png, the screenshot README.md shows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "window_e2e.h"
#include "tests/screens/window_test_support.h"

extern char** environ;

namespace {

using window_test::Image;

constexpr int kWaitMs = 15000;  // long: the sanitizer builds are slow
constexpr int kScale = 2;       // the window screen's default
constexpr int kCellPx = 8 * kScale;

// Starts argv with the environment env (VAR=value each), its standard output and error
// going to log (none: /dev/null); the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log = "/dev/null", int keep_fd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0) {
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
  }
  for (int fd = 3; fd < 256; ++fd) {
    if (fd != keep_fd) close(fd);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> vars;
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  execvpe(args[0], args.data(), vars.data());
  _exit(127);
}

// Waits for a child to end; its exit status, or 128 + the signal that ended it, or -1 when
// it did not end within timeout_ms.
int WaitFor(pid_t pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The whole content of a file.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A private X server and the programs run on it, all ended with the test.
class XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quandrel_xvfb_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24",
                   "-nolisten", "tcp", "-noreset"},
                  BaseEnvironment(), dir_ / "xvfb.log", fds[1]);
    close(fds[1]);
    std::string number;
    pollfd ready = {fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, kWaitMs) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start: " << FileText(dir_ / "xvfb.log");
    display_ = ":" + number;
  }

  void TearDown() override {
    for (pid_t pid : {program_, xvfb_}) {
      if (pid > 0 && WaitFor(pid, 0) < 0) {
        kill(pid, SIGKILL);
        WaitFor(pid, kWaitMs);
      }
    }
    std::filesystem::remove_all(dir_);
  }

  // The test's own environment without any display or screen choice.
  static std::vector<std::string> BaseEnvironment() {
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v) {
      std::string var = *v;
      for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QUANDREL_", "SDL_", "KESTRIN=",
                               "ASAN_OPTIONS="}) {
        if (var.rfind(drop, 0) == 0) var.clear();
      }
      if (!var.empty()) env.push_back(var);
    }
    return env;
  }

  // The environment of programs on the private display, with more settings.
  std::vector<std::string> DisplayEnvironment(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = BaseEnvironment();
    for (const std::string& setting : e2e::ViewerSanitizerSettings()) env.push_back(setting);
    env.push_back("DISPLAY=" + display_);
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  // Starts the viewer on the display with more settings, its output in a log.
  void StartViewer(const std::vector<std::string>& settings) {
    program_ = Spawn({QUANDREL_BINARY}, DisplayEnvironment(settings), Log());
    ASSERT_GT(program_, 0);
  }
  std::string Log() const { return dir_ / "quandrel.log"; }

  // Runs an X client on the display to its end; its standard output, "" when it failed.
  std::string RunOnDisplay(const std::vector<std::string>& argv) {
    const std::string out = dir_ / "client.out";
    pid_t pid = Spawn(argv, DisplayEnvironment(), out);
    return WaitFor(pid, kWaitMs) == 0 ? FileText(out) : "";
  }

  // The id of the viewer's host window, once it is shown; "" when none appears in time.
  std::string WaitForWindow() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string id = RunOnDisplay({"xdotool", "search", "--onlyvisible", "--name", "^Quandrel$"});
      if (!id.empty()) return id.substr(0, id.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

  // The window's picture as the X server has it.
  Image Picture(const std::string& window) {
    const std::string path = dir_ / "window.ppm";
    RunOnDisplay({"import", "-window", window, "-depth", "8", "ppm:" + path});
    return window_test::ReadPpm(path);
  }

  // True when the picture shows text in the page's colours in whole cells somewhere.
  static bool ShowsPageText(const Image& picture, const std::string& text) {
    screens::CellGrid grid{static_cast<int>(text.size()), 1, {}};
    for (char c : text) grid.cells.push_back({static_cast<uint8_t>(c), 0xF0, 0});
    const Image cells = window_test::DesktopImage(grid);
    for (int y0 = 0; y0 + cells.height * kScale <= picture.height; y0 += kCellPx) {
      for (int x0 = 0; x0 + cells.width * kScale <= picture.width; x0 += kCellPx) {
        bool same = true;
        for (int y = 0; same && y < cells.height * kScale; ++y) {
          for (int x = 0; same && x < cells.width * kScale; ++x) {
            same = (picture.at(x0 + x, y0 + y) & 0xFFFFFF) == (cells.at(x / kScale, y / kScale) & 0xFFFFFF);
          }
        }
        if (same) return true;
      }
    }
    return false;
  }

  // Waits until the window's picture shows text on the page; false when it never does.
  bool WaitForPageText(const std::string& window, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ShowsPageText(Picture(window), text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Asks the viewer to end, as a desktop session does when it logs out; its exit status.
  int EndViewer() {
    kill(program_, SIGTERM);
    const int status = WaitFor(program_, kWaitMs);
    program_ = -1;
    return status;
  }

  std::filesystem::path dir_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
};

TEST_F(XvfbTest, TypesAnAddressAndShowsItsPage) {
  StartViewer({"QUANDREL_SCREEN=window"});
  const std::string window = WaitForWindow();
  ASSERT_FALSE(window.empty()) << "no window; the viewer said: " << FileText(Log());
  EXPECT_NE(RunOnDisplay({"xdotool", "getwindowgeometry", window}).find("Geometry: 1600x512"),
            std::string::npos)
      << "100 x 32 cells of 8 x 8 pixels at scale 2";
  ASSERT_TRUE(WaitForPageText(window, "00000000")) << "the first page at address 0";

  RunOnDisplay({"xdotool", "windowfocus", "--sync", window});
  RunOnDisplay({"xdotool", "key", "ctrl+a"});
  RunOnDisplay({"xdotool", "type", "--delay", "20", "b8000"});
  RunOnDisplay({"xdotool", "key", "Return"});
  EXPECT_TRUE(WaitForPageText(window, "000B8000")) << "the page at the typed address";
  EXPECT_TRUE(WaitForPageText(window, "000B80F0")) << "its last row";

  if (const char* update = std::getenv("QUANDREL_UPDATE_SCREENSHOT"); update && *update == '1') {
    RunOnDisplay({"import", "-window", window, QUANDREL_SOURCE_DIR "/docs/window.png"});
  }
  EXPECT_EQ(EndViewer(), 0);
  EXPECT_EQ(FileText(Log()), "");
}

TEST_F(XvfbTest, ADisplayChoosesTheWindowByDefault) {
  StartViewer({});
  ASSERT_FALSE(WaitForWindow().empty()) << "no window; the viewer said: " << FileText(Log());
  EXPECT_EQ(EndViewer(), 0);
  EXPECT_EQ(FileText(Log()), "");
}

}  // namespace
