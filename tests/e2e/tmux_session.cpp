/*
 * Drives a program inside a private tmux server by running the tmux command line once per request
 * and reading back what it prints. Every request names the same socket and configuration file in
 * the session's temporary directory, so the constructor has to make that directory before a server
 * can start. Inside the pane a generated shell script leaves the program's process id and exit
 * status in files there, and the waiting methods poll those files or the captured screen. Styled
 * captures are parsed into cells separately, without a session.
 */
#include "tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

constexpr int kPollMs = 10;

// Quotes a word for /bin/sh.
std::string ShellQuote(const std::string& word) {
  // A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'. An empty word becomes '' and still
  // counts as an argument.
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a program with arguments and returns what it wrote on standard output.
std::string RunProgram(const std::vector<std::string>& argv, bool* ok) {
  int out[2];
  if (pipe(out) != 0) {
    *ok = false;
    return "";
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, and the status 127 makes *ok false.
    _exit(127);
  }
  // While the parent holds the write end open, read never reports end of file and the loop below
  // would hang. The output is drained before waitpid because a child blocked on a full pipe would
  // never exit.
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  *ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return text;
}

// Splits text into lines, without the line ends.
std::vector<std::string> SplitLines(const std::string& text) {
  // A final newline adds no extra line and empty text gives no lines, which the waits on the pid
  // and status files rely on.
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Applies the parameters of one SGR sequence to a cell's style.
void ApplySgr(const std::string& params, StyledCell* style) {
  std::vector<int> p;
  std::istringstream in(params);
  std::string item;
  while (std::getline(in, item, ';')) p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
  // A sequence without parameters, ESC[m, means a reset, the same as 0.
  if (p.empty()) p.push_back(0);
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) {
      *style = StyledCell{};
    } else if (v == 1) {
      style->bold = true;
    } else if (v == 22) {
      style->bold = false;
    } else if (v == 7) {
      style->reverse = true;
    } else if (v == 27) {
      style->reverse = false;
    } else if (v >= 30 && v <= 37) {
      style->fg = v - 30;
    } else if (v >= 90 && v <= 97) {
      // Bright colours follow the eight basic ones: 94 gives 12.
      style->fg = v - 90 + 8;
    } else if (v >= 40 && v <= 47) {
      style->bg = v - 40;
    } else if (v >= 100 && v <= 107) {
      style->bg = v - 100 + 8;
    } else if (v == 39) {
      style->fg = -1;
    } else if (v == 49) {
      style->bg = -1;
    } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? style->fg : style->bg) = p[i + 2];
      // Steps over the 5 and the colour number so they are not read as codes of their own: in
      // 38;5;1 the 1 would otherwise turn bold on.
      i += 2;
    }
  }
}

}  // namespace

TmuxSession::TmuxSession() {
  char pattern[] = "/tmp/quandrel-tmux-XXXXXX";  // short: socket paths are limited
  if (!mkdtemp(pattern)) {
    // dir_ stays empty here, which makes Start return false and the destructor do nothing.
    error_ = "cannot make a temporary directory";
    return;
  }
  dir_ = pattern;
  socket_ = dir_ + "/socket";
  config_ = dir_ + "/tmux.conf";
}

bool TmuxSession::Start(const std::vector<std::string>& argv, const TmuxOptions& options) {
  if (dir_.empty()) return false;
  std::ofstream(config_) << "set -g remain-on-exit on\n"
                         << "set -g status off\n"
                         << "set -g default-terminal " << options.term << "\n";
  // The pane runs a shell that starts the program with the terminal as its input, notes
  // its process id and, when it ends, its exit status. The shell ignores the signals the
  // tests send (the program gets them as usual) and then keeps the pane open until the
  // server is killed and the terminal with it: tmux neither always keeps the status of a dead pane nor always
  // shows the last output of a program that ends at once.
  std::string program = "env TERM=" + ShellQuote(options.term) + " LC_ALL=" + ShellQuote(options.locale);
  // env takes settings only ahead of the command word, so these must come before argv.
  for (const std::string& setting : options.environment) program += " " + ShellQuote(setting);
  for (const std::string& word : argv) program += " " + ShellQuote(word);
  std::string script = dir_ + "/run.sh";
  // With job control off, sh gives a background command /dev/null as its input. Descriptor 3 keeps
  // the terminal so that <&3 can hand it back. env replaces itself with the program, so $! is the
  // program's own process id.
  std::ofstream(script) << "exec 3<&0\n"
                        << "trap '' INT QUIT HUP TERM\n"
                        << program << " <&3 3<&- &\n"
                        << "echo $! > " << ShellQuote(dir_ + "/pid") << "\n"
                        << "wait $!\n"
                        << "echo $? > " << ShellQuote(dir_ + "/status") << "\n"
                        << "trap - INT QUIT HUP TERM\n"
                        << "exec cat >/dev/null\n";  // until the terminal goes away
  bool started = false;
  Tmux({"new-session", "-d", "-c", dir_, "-x", std::to_string(options.cols), "-y",
        std::to_string(options.rows), "sh " + ShellQuote(script)},
       &started);
  if (!started) error_ = "tmux did not start (is it installed? make setup-test installs it)";
  started_ = started;
  return started;
}

TmuxSession::~TmuxSession() {
  if (dir_.empty()) return;
  bool ok;
  Tmux({"kill-server"}, &ok);
  if (started_) WaitForExit();  // the program ends on the hang-up and its shell notes it
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args, bool* ok) const {
  std::vector<std::string> argv = {"tmux", "-u", "-S", socket_, "-f", config_};
  argv.insert(argv.end(), args.begin(), args.end());
  bool ran;
  std::string out = RunProgram(argv, &ran);
  if (ok) *ok = ran;
  return out;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

// With -l tmux looks up no key names: "Enter" is typed as five letters.
void TmuxSession::SendText(const std::string& text) { Tmux({"send-keys", "-l", text}); }

void TmuxSession::SendMouse(int button_code, int col, int row, bool release) {
  // Reports count cells from 1: a press of button 0 at column 4, row 2 is sent as ESC[<0;5;3M, and
  // its release ends in m.
  SendText("\033[<" + std::to_string(button_code) + ";" + std::to_string(col + 1) + ";" +
           std::to_string(row + 1) + (release ? "m" : "M"));
}

void TmuxSession::Click(int col, int row) {
  SendMouse(0, col, row, false);
  SendMouse(0, col, row, true);
}

void TmuxSession::RecordOutput(const std::string& path) {
  if (path.empty()) {
    Tmux({"pipe-pane"});
  } else {
    // -o opens a pipe only when none is open, so stop one recording before starting another.
    Tmux({"pipe-pane", "-o", "cat >> " + ShellQuote(path)});
  }
}

std::vector<std::string> TmuxSession::ScreenLines() const {
  return SplitLines(Tmux({"capture-pane", "-p"}));
}

std::vector<std::vector<StyledCell>> TmuxSession::StyledScreen() const {
  return ParseStyledCapture(Tmux({"capture-pane", "-p", "-e"}));
}

std::string TmuxSession::Query(const std::string& format) const {
  std::string out = Tmux({"display-message", "-p", format});
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TmuxSession::WaitUntil(const std::function<bool()>& done, int timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tested before the deadline, so it runs at least once even with a timeout of
  // 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

bool TmuxSession::WaitForText(const std::string& text, int timeout_ms) const {
  return WaitUntil(
      [&] {
        // Rows are searched one at a time, so text that wraps onto the next row is not found.
        for (const std::string& line : ScreenLines()) {
          if (line.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout_ms);
}

void TmuxSession::Resize(int cols, int rows) {
  Tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

int TmuxSession::Pid() const {
  std::vector<std::string> lines;
  // The shell creates the file before echo writes to it, so the wait is for a first line and not
  // for the file to exist.
  WaitUntil([&] { return !(lines = ReadLines(dir_ + "/pid")).empty(); });
  return lines.empty() ? -1 : std::atoi(lines[0].c_str());
}

int TmuxSession::WaitForExit(int timeout_ms) const {
  std::vector<std::string> lines;
  // The status file stays until the directory is removed, so later calls, including the
  // destructor's, return at once.
  if (!WaitUntil([&] { return !(lines = ReadLines(dir_ + "/status")).empty(); }, timeout_ms)) {
    return -1;
  }
  return std::atoi(lines[0].c_str());
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return SplitLines(text.str());
}

std::vector<std::vector<StyledCell>> ParseStyledCapture(const std::string& capture) {
  std::vector<std::vector<StyledCell>> screen(1);
  // The style carries over from cell to cell and across rows until a sequence changes it.
  StyledCell style;
  for (size_t i = 0; i < capture.size();) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      screen.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      // The search starts after the opening bracket, which is itself in the set of final
      // characters. Sequences ending in anything but m are skipped, and one cut off at the end
      // stops the parse.
      size_t end = capture.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') ApplySgr(capture.substr(i + 2, end - i - 2), &style);
      i = end + 1;
    } else if (c < 0x20) {
      ++i;  // other control characters (shift in and out) draw nothing
    } else {
      // The lead byte gives the length of the UTF-8 character: 0xE2 means 3 bytes. Each character
      // makes one cell, whatever its width on screen.
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      StyledCell cell = style;
      cell.text = capture.substr(i, len);
      screen.back().push_back(cell);
      i += len;
    }
  }
  // The newline ending the last row has opened an empty one: "a\nb\n" gives two rows.
  if (screen.back().empty()) screen.pop_back();
  return screen;
}

}  // namespace e2e
