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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // a parameterized test's name
    dir_ = std::filesystem::temp_directory_path() /
           ("quandrel_xvfb_" + std::to_string(getpid()) + "_" + name);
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
    viewer_session_ = {"DISPLAY=" + display_};
  }

  void TearDown() override {
    for (pid_t pid : {program_, compositor_, xvfb_}) {
      if (pid > 0 && WaitFor(pid, 0) < 0) {
        kill(pid, SIGKILL);
        WaitFor(pid, kWaitMs);
      }
    }
    std::filesystem::remove_all(dir_);
  }

  // Waits until done() holds, asking again every 100 ms; false when it does not in time.
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The test's own environment without any display or screen choice.
  static std::vector<std::string> BaseEnvironment() {
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v) {
      std::string var = *v;
      for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QUANDREL_", "SDL_", "KESTRIN=",
                               "ASAN_OPTIONS=", "LSAN_OPTIONS="}) {
        if (var.rfind(drop, 0) == 0) var.clear();
      }
      if (!var.empty()) env.push_back(var);
    }
    return env;
  }

  // The environment of X clients on the private display, with more settings.
  std::vector<std::string> DisplayEnvironment(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = BaseEnvironment();
    env.push_back("DISPLAY=" + display_);
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  // Starts the viewer in the desktop session with more settings, its output in a log.
  void StartViewer(const std::vector<std::string>& settings) {
    std::vector<std::string> env = BaseEnvironment();
    for (const std::string& setting : e2e::ViewerSanitizerSettings(leak_check_)) {
      env.push_back(setting);
    }
    env.insert(env.end(), viewer_session_.begin(), viewer_session_.end());
    env.insert(env.end(), settings.begin(), settings.end());
    program_ = Spawn({QUANDREL_BINARY}, env, Log());
    ASSERT_GT(program_, 0);
  }
  std::string Log() const { return dir_ / "quandrel.log"; }

  // Runs an X client on the display to its end; its standard output, "" when it failed.
  std::string RunOnDisplay(const std::vector<std::string>& argv) {
    const std::string out = dir_ / "client.out";
    pid_t pid = Spawn(argv, DisplayEnvironment(), out);
    return WaitFor(pid, kWaitMs) == 0 ? FileText(out) : "";
  }

  // The id of the first shown X window that xdotool finds by how (the viewer's, by
  // default), once there is one; "" when none appears in time.
  std::string WaitForWindow(const std::vector<std::string>& how = {"--name", "^Quandrel$"}) {
    std::vector<std::string> search = {"xdotool", "search", "--onlyvisible"};
    search.insert(search.end(), how.begin(), how.end());
    std::string id;
    WaitUntil([&] {
      id = RunOnDisplay(search);
      return !id.empty();
    });
    return id.substr(0, id.find('\n'));
  }

  // Waits until the window's size is size ("WIDTHxHEIGHT"); false when it never is.
  bool WaitForGeometry(const std::string& window, const std::string& size) {
    return WaitUntil([&] {
      return RunOnDisplay({"xdotool", "getwindowgeometry", window}).find("Geometry: " + size + "\n") !=
             std::string::npos;
    });
  }

  // The window's picture as the X server has it.
  Image Picture(const std::string& window) {
    const std::string path = dir_ / "window.ppm";
    RunOnDisplay({"import", "-window", window, "-depth", "8", "ppm:" + path});
    return window_test::ReadPpm(path);
  }

  // True when the picture shows text in the page's colours somewhere, at a position that
  // is a multiple of step_px each way (kCellPx: in the viewer's whole cells).
  static bool ShowsPageText(const Image& picture, const std::string& text, int step_px) {
    screens::CellGrid grid{static_cast<int>(text.size()), 1, {}};
    for (char c : text) grid.cells.push_back({static_cast<uint8_t>(c), 0xF0, 0});
    const Image cells = window_test::DesktopImage(grid);
    for (int y0 = 0; y0 + cells.height * kScale <= picture.height; y0 += step_px) {
      for (int x0 = 0; x0 + cells.width * kScale <= picture.width; x0 += step_px) {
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

  // Waits until the window's picture shows text on the page (in whole cells of the window,
  // or anywhere with step_px 1); false when it never does.
  bool WaitForPageText(const std::string& window, const std::string& text, int step_px = kCellPx) {
    return WaitUntil([&] { return ShowsPageText(Picture(window), text, step_px); });
  }

  // Asks the viewer to end, as a desktop session does when it logs out; its exit status.
  int EndViewer() {
    kill(program_, SIGTERM);
    const int status = WaitFor(program_, kWaitMs);
    program_ = -1;
    return status;
  }

  // Waits for the viewer to end on a lost display, and checks that it says so and no more.
  void ExpectTheViewerEndsForTheLostDisplay() {
    EXPECT_EQ(WaitFor(program_, kWaitMs), 1);
    program_ = -1;
    EXPECT_EQ(FileText(Log()), "quandrel: the display connection was lost\n");
  }

  std::filesystem::path dir_;
  std::string display_;
  std::vector<std::string> viewer_session_;  // the settings that name the viewer's desktop
  e2e::LeakCheck leak_check_ = e2e::LeakCheck::kOn;
  pid_t xvfb_ = -1;
  pid_t compositor_ = -1;
  pid_t program_ = -1;
};

// A Wayland desktop: the compositor Weston in a window of the private X server, the
// viewer its client (on Wayland alone).
class WestonTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (HasFatalFailure()) return;
    char runtime[] = "/tmp/quandrel-wl-XXXXXX";  // private, and short: socket paths are limited
    ASSERT_NE(mkdtemp(runtime), nullptr);
    runtime_dir_ = runtime;
    const std::string runtime_setting = "XDG_RUNTIME_DIR=" + runtime_dir_.string();
    compositor_ = Spawn({"weston", "--backend=x11-backend.so", "--use-pixman", "--width=1920",
                         "--height=1080", "--socket=wayland-quandrel", "--idle-time=0"},
                        DisplayEnvironment({runtime_setting}), dir_ / "weston.log");
    ASSERT_TRUE(WaitUntil([&] {
      return std::filesystem::exists(runtime_dir_ / "wayland-quandrel") || WaitFor(compositor_, 0) >= 0;
    }));
    output_ = WaitForWindow({"--class", "^Weston Compositor$"});
    ASSERT_FALSE(output_.empty()) << "Weston did not start: " << FileText(dir_ / "weston.log");
    viewer_session_ = {runtime_setting, "WAYLAND_DISPLAY=wayland-quandrel"};
    // Under SDL's Wayland side, the window decorations' plugin and the font library it
    // loads lose memory of their own, in code that is unloaded before the leak check and
    // so cannot be named; the viewer's code is checked for leaks on X11.
    leak_check_ = e2e::LeakCheck::kOff;
  }

  void TearDown() override {
    XvfbTest::TearDown();
    if (!runtime_dir_.empty()) std::filesystem::remove_all(runtime_dir_);
  }

  std::filesystem::path runtime_dir_;
  std::string output_;  // Weston's window, which shows its desktop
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

TEST_F(XvfbTest, AWindowMadeHugeFromOutsideGetsItsLargestSizeBack) {
  StartViewer({"QUANDREL_SCREEN=window"});
  const std::string window = WaitForWindow();
  ASSERT_FALSE(window.empty()) << "no window; the viewer said: " << FileText(Log());
  ASSERT_TRUE(WaitForPageText(window, "00000000")) << "the viewer said: " << FileText(Log());
  // No window manager runs here to hold the window to its largest size.
  RunOnDisplay({"xdotool", "windowsize", window, "32767", "32766"});
  EXPECT_TRUE(WaitForGeometry(window, "4096x4096")) << "256 x 256 cells of 16 x 16 pixels";
  // Most of that window lies off the X server's screen, which keeps no picture of it.
  RunOnDisplay({"xdotool", "windowsize", window, "1600", "512"});
  EXPECT_TRUE(WaitForGeometry(window, "1600x512"));
  EXPECT_TRUE(WaitForPageText(window, "00000000")) << "the viewer still draws";
  EXPECT_EQ(EndViewer(), 0);
  EXPECT_EQ(FileText(Log()), "");
}

TEST_F(XvfbTest, ADisplayChoosesTheWindowByDefault) {
  StartViewer({});
  ASSERT_FALSE(WaitForWindow().empty()) << "no window; the viewer said: " << FileText(Log());
  EXPECT_EQ(EndViewer(), 0);
  EXPECT_EQ(FileText(Log()), "");
}

// A way of losing the display: its server (the X server, or the Wayland compositor) ends
// or is killed, or something outside kills the viewer's connection to the X server.
struct DisplayLoss {
  const char* name;
  int server_signal;  // sent to the server; 0: the connection is killed instead
};

class XvfbLossTest : public XvfbTest, public ::testing::WithParamInterface<DisplayLoss> {};

TEST_P(XvfbLossTest, EndsTheViewerAtOnceWithOneLineAndExitStatus1) {
  StartViewer({"QUANDREL_SCREEN=window"});
  const std::string window = WaitForWindow();
  ASSERT_FALSE(window.empty()) << "no window; the viewer said: " << FileText(Log());
  ASSERT_TRUE(WaitForPageText(window, "00000000")) << "the viewer said: " << FileText(Log());
  if (GetParam().server_signal) {
    kill(xvfb_, GetParam().server_signal);
  } else {
    RunOnDisplay({"xdotool", "windowkill", window});
  }
  ExpectTheViewerEndsForTheLostDisplay();
}

INSTANTIATE_TEST_SUITE_P(XvfbTest, XvfbLossTest,
                         ::testing::Values(DisplayLoss{"TheServerIsKilled", SIGKILL},
                                           DisplayLoss{"TheServerEnds", SIGTERM},
                                           DisplayLoss{"TheConnectionIsKilled", 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(WestonTest, TheSessionEndsTheViewerAsOnX11) {
  StartViewer({});
  ASSERT_TRUE(WaitForPageText(output_, "00000000", 1))
      << "no window on Weston; the viewer said: " << FileText(Log());
  EXPECT_EQ(EndViewer(), 0);
  EXPECT_EQ(FileText(Log()), "");
}

class WestonLossTest : public WestonTest, public ::testing::WithParamInterface<DisplayLoss> {};

TEST_P(WestonLossTest, EndsTheViewerAtOnceWithOneLineAndExitStatus1) {
  StartViewer({"QUANDREL_SCREEN=window"});
  ASSERT_TRUE(WaitForPageText(output_, "00000000", 1))
      << "no window on Weston; the viewer said: " << FileText(Log());
  kill(compositor_, GetParam().server_signal);
  ExpectTheViewerEndsForTheLostDisplay();
}

INSTANTIATE_TEST_SUITE_P(WestonTest, WestonLossTest,
                         ::testing::Values(DisplayLoss{"TheCompositorIsKilled", SIGKILL},
                                           DisplayLoss{"TheCompositorEnds", SIGTERM}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
