// A program in a real terminal, for tests: a private tmux server (its own socket in a
// temporary directory, no user configuration, so tests never touch a user's tmux and can
// run in parallel) with one pane of a fixed size running the program.
//
// Typical use:
//   TmuxSession tmux;
//   WriteMemoryImage(tmux.dir() + "/memory.bin");
//   ASSERT_TRUE(tmux.Start({program, arg}, {.cols = 100, .rows = 32})) << tmux.error();
//   ASSERT_TRUE(tmux.WaitForText("Quandrel"));
//   tmux.SendKeys({"M-a", "Down", "Enter"});
//   EXPECT_EQ(tmux.ScreenLines()[0], "...");
//   EXPECT_EQ(tmux.WaitForExit(), 0);
#ifndef QUANDREL_TESTS_E2E_TMUX_SESSION_H
#define QUANDREL_TESTS_E2E_TMUX_SESSION_H

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// How the terminal is set up.
struct TmuxOptions {
  int cols = 100;
  int rows = 32;
  std::string term = "tmux-256color";    // TERM inside the pane
  std::string locale = "C.UTF-8";        // LC_ALL inside the pane
  std::vector<std::string> environment;  // more VAR=value settings for the program
};

// One cell of a captured screen: its character (UTF-8) and how it is drawn. Colours are
// terminal colour numbers, -1 for the terminal's default.
struct StyledCell {
  std::string text;
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;
};

// The time a wait gives up after: long, as the sanitizer builds are slow.
constexpr int kWaitMs = 15000;

class TmuxSession {
 public:
  // Makes the session's temporary directory.
  TmuxSession();
  // Kills the server, waits for the program to end and removes the temporary directory.
  ~TmuxSession();

  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // A directory of this session for the test's files (logs, memory images).
  const std::string& dir() const { return dir_; }

  // Starts argv (program and arguments, no shell) in the pane; false with error() saying
  // why it could not.
  bool Start(const std::vector<std::string>& argv, const TmuxOptions& options = {});
  const std::string& error() const { return error_; }

  // Sends keys by tmux's names: "Escape", "Tab", "C-i", "M-a", "F1", "BSpace", "a" ...
  void SendKeys(const std::vector<std::string>& keys);
  // Sends text as typed, byte for byte (UTF-8 text, or raw sequences such as mouse reports).
  void SendText(const std::string& text);
  // Sends an SGR mouse report (what a terminal sends in mode 1006) for a cell, 0-based.
  void SendMouse(int button_code, int col, int row, bool release);
  // Sends a left click (press and release) on a cell, 0-based.
  void Click(int col, int row);

  // Appends everything the program writes to the terminal from now on to a file; with an
  // empty path, stops.
  void RecordOutput(const std::string& path);

  // The screen as text, one string per row, trailing blanks removed.
  std::vector<std::string> ScreenLines() const;
  // The screen as cells with their colours and attributes.
  std::vector<std::vector<StyledCell>> StyledScreen() const;
  // A tmux format about the pane ("#{alternate_on}", "#{pane_title}" ...).
  std::string Query(const std::string& format) const;

  // Waits until done() holds; false when it did not within timeout_ms.
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms = kWaitMs) const;
  // Waits until the screen shows text somewhere.
  bool WaitForText(const std::string& text, int timeout_ms = kWaitMs) const;

  // Gives the pane a new size (the program gets SIGWINCH).
  void Resize(int cols, int rows);
  // The process id of the program (-1 if it never started).
  int Pid() const;
  // Waits for the program to end: its exit status, 128 + the signal that killed it, or
  // -1 when it did not end in time.
  int WaitForExit(int timeout_ms = kWaitMs) const;

 private:
  // Runs tmux on this session's server; its standard output, or nothing on failure.
  std::string Tmux(const std::vector<std::string>& args, bool* ok = nullptr) const;

  std::string dir_;
  std::string socket_;
  std::string config_;
  std::string error_;
  bool started_ = false;
};

// Reads a text file as lines (empty when it does not exist).
std::vector<std::string> ReadLines(const std::string& path);

// Parses the output of capture-pane -e (text with SGR sequences) into cells.
std::vector<std::vector<StyledCell>> ParseStyledCapture(const std::string& capture);

}  // namespace e2e

#endif  // QUANDREL_TESTS_E2E_TMUX_SESSION_H
