// The terminal screen on ncursesw: the desktop's cells drawn as code page 437 glyphs in
// their colours (terminal_cells.h), keys and mouse turned into the platform's input
// (terminal_input.h), resizes and signals turned into events.
//
// Curses does the diffing: each Present writes the whole grid into curses' window and
// doupdate sends only the cells that differ from what the terminal shows.
//
// Keys: curses reads them in keypad mode; an Escape alone is answered after 25 ms. The
// terminal is in raw mode with the interrupt key kept: Ctrl+C sends SIGINT, which like
// SIGTERM and SIGHUP becomes a Close event (through a self-pipe, so WaitEvent wakes at
// once). Ctrl+Z, Ctrl+\, Ctrl+S and Ctrl+Q arrive as keys.
//
// The mouse: we ask the terminal for xterm mouse reports ourselves (button-event
// tracking, so that drags arrive, in the SGR form where the terminal has it) and decode
// them here, as curses' own decoding drops or reorders reports that arrive together (a
// quick click).
//
// The terminal modes found at start are put back with tcsetattr on every way out, whatever
// curses left them as. SIGTSTP (from a shell or kill; Ctrl+Z is a key) is ours too, not
// curses', whose handler draws from within the signal: it wakes WaitEvent, which gives the
// terminal back, stops, and redraws when continued. Crash signals take part in the chain
// of fault handlers (os2/boot/signal_chain.h) as terminal_screen.h says; the bytes that
// give the terminal back are prepared at start, as endwin is not safe in a signal handler.
#define NCURSES_WIDECHAR 1
#include "screens/terminal/terminal_screen.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os2/boot/signal_chain.h"
#include "screens/terminal/terminal_cells.h"
#include "screens/terminal/terminal_input.h"

namespace screens {
namespace {

constexpr int kEscDelayMs = 25;  // an Escape alone is answered after this
// The terminfo names of the function keys beyond F12 (kf13 ... kf63), which terminals
// send as F1-F12 with Shift, Ctrl and Alt.
constexpr int kFirstShiftedFunctionKey = 13;
constexpr int kLastShiftedFunctionKey = 63;
constexpr int kCloseSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGQUIT};
constexpr int kSignalCount = std::size(kCloseSignals) + 2;  // and SIGWINCH, SIGTSTP
// Mouse reports of presses, releases and motion while a button is held, in the SGR form.
constexpr char kMouseReportsOn[] = "\033[?1000h\033[?1002h\033[?1006h";
constexpr char kMouseReportsOff[] = "\033[?1006l\033[?1002l\033[?1000l";

// What the signal handlers reach. There is one terminal screen at a time.
struct SignalState {
  int wake_fd = -1;           // write end of the self-pipe
  char restore[512] = {};     // bytes that give the terminal back
  size_t restore_len = 0;
  struct termios shell_modes = {};
  bool have_shell_modes = false;
};
SignalState g_signals;
bool g_in_use = false;
// The actions the crash signals had before ours, by signal number. Our crash handlers stay
// for the rest of the process once installed, as a handler installed after them may hand
// signals on to them.
struct sigaction g_before_crash[NSIG];
bool g_crash_handlers_installed = false;

// Wakes WaitEvent with the letter of what happened (C close, W window size, S stop).
void Wake(char what) {
  int saved_errno = errno;
  ssize_t written = write(g_signals.wake_fd, &what, 1);
  (void)written;  // a full pipe already holds a wake-up
  errno = saved_errno;
}

// SIGINT, SIGTERM, SIGHUP: the user asks the program to end.
void OnCloseSignal(int) { Wake('C'); }

// SIGWINCH: the terminal changed size.
void OnWindowSize(int) { Wake('W'); }

// SIGTSTP: the process is asked to stop (Ctrl+Z itself is a key).
void OnSuspend(int) { Wake('S'); }

// Gives the terminal back: its bytes and its modes (nothing while no screen has it).
void GiveTerminalBack() {
  ssize_t written = write(STDOUT_FILENO, g_signals.restore, g_signals.restore_len);
  (void)written;
  if (g_signals.have_shell_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_signals.shell_modes);
}

// A crash signal: a fault goes first to the handler before ours; then the terminal is
// given back and the signal ends the process once the handler the system ran returns.
void OnCrash(int sig, siginfo_t* info, void* context) {
  bool fault = info->si_code > 0;  // not sent by kill, raise or abort
  if (fault && os2::HandOn(g_before_crash[sig], sig, info, context)) return;
  GiveTerminalBack();
  os2::Decline(sig);
}

// Writes bytes of ours to the terminal, after everything curses has sent (curses empties
// its buffer at the end of each doupdate).
void WriteRaw(const char* bytes) {
  size_t left = std::strlen(bytes);
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    left -= static_cast<size_t>(n);
  }
}

// A terminal capability string, empty when the terminal has none.
std::string Capability(const char* name) {
  const char* s = tigetstr(name);
  return s && s != reinterpret_cast<const char*>(-1) ? s : "";
}

class TerminalScreen : public Screen {
 public:
  ~TerminalScreen() override;

  // Takes the terminal; false with the reason in *why.
  bool Start(std::string* why);

  DesktopSize Size() const override;
  void Present(const CellGrid& grid) override;
  bool WaitEvent(int timeout_ms, Event* event) override;
  bool OwnsTerminal() const override { return screen_ != nullptr; }

 private:
  // How one attribute byte is written: curses video attributes and colour pair.
  struct Look {
    bool ready = false;
    attr_t attrs = 0;
    short pair = 0;
  };

  void InstallSignals();
  void RestoreSignals();
  void KeepInterruptKey();
  void PrepareRestoreBytes();
  const Look& LookFor(uint8_t attr);
  short PairFor(int fg, int bg);
  void ReadSignals();
  void Stop();
  void ReadInput();
  bool NextKey(TermKey* key, int wait_ms);
  void ReadAfterEscape();
  void LearnModifiedKeys();
  void PushKey(TermKey key);
  void ApplyNewSize();
  // Keeps an event for the next WaitEvent.
  void Push(const Event& event) { pending_.push_back(event); }

  SCREEN* screen_ = nullptr;
  bool reserved_ = false;
  int pipe_[2] = {-1, -1};
  bool signals_installed_ = false;
  struct sigaction old_actions_[kSignalCount] = {};
  bool unicode_ = false;
  ColorDepth depth_ = ColorDepth::Mono;
  bool mouse_ = false;
  bool backspace_is_ctrl_h_ = false;
  bool input_gone_ = false;
  int held_button_ = 0;
  std::array<Look, 256> looks_ = {};
  std::array<short, 256> pairs_ = {};  // by fg * 16 + bg, 0: not made yet
  short next_pair_ = 1;
  std::vector<cchar_t> row_;
  std::deque<Event> pending_;
  std::map<uint32_t, TermKey> modified_keys_;  // by curses code
};

TerminalScreen::~TerminalScreen() {
  if (screen_) {
    if (mouse_) WriteRaw(kMouseReportsOff);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (g_signals.have_shell_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_signals.shell_modes);
  g_signals.have_shell_modes = false;
  RestoreSignals();
  for (int& fd : pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g_signals.wake_fd = -1;
  g_signals.restore_len = 0;
  if (reserved_) g_in_use = false;
}

bool TerminalScreen::Start(std::string* why) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *why = "the terminal screen needs a terminal on standard input and output";
    return false;
  }
  if (g_in_use) {
    *why = "the terminal screen is already in use";
    return false;
  }
  g_in_use = reserved_ = true;
  if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    *why = std::string("cannot make the terminal screen's signal pipe: ") + std::strerror(errno);
    return false;
  }
  setlocale(LC_ALL, "");
  unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  g_signals.wake_fd = pipe_[1];
  g_signals.have_shell_modes = tcgetattr(STDIN_FILENO, &g_signals.shell_modes) == 0;
  InstallSignals();  // first, so that curses leaves these signals to us

  use_env(FALSE);  // the size comes from the terminal, not from stale LINES/COLUMNS
  use_tioctl(TRUE);
  const char* term = std::getenv("TERM");
  std::string term_name = std::string("terminal type '") + (term ? term : "") + "'";
  screen_ = newterm(nullptr, stdout, stdin);
  if (!screen_) {
    *why = "cannot start curses on " + term_name;
    return false;
  }
  if (Capability("cup").empty()) {  // the destructor gives the terminal back
    *why = "the desktop needs cursor addressing, which " + term_name + " lacks";
    return false;
  }
  set_escdelay(kEscDelayMs);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  leaveok(stdscr, TRUE);
  curs_set(0);
  KeepInterruptKey();
  if (has_colors() && start_color() == OK) {
    depth_ = COLORS >= 16 ? ColorDepth::Sixteen : COLORS >= 8 ? ColorDepth::Eight : ColorDepth::Mono;
  }
  backspace_is_ctrl_h_ = Capability("kbs") == "\b";
  mouse_ = !Capability("kmous").empty();  // the terminal speaks xterm mouse reports
  keyok(KEY_MOUSE, FALSE);                 // so that they reach ReadAfterEscape
  LearnModifiedKeys();
  PrepareRestoreBytes();
  werase(stdscr);
  wnoutrefresh(stdscr);
  doupdate();
  if (mouse_) WriteRaw(kMouseReportsOn);
  return true;
}

// Catches the close signals, the size signal and the stop signal, keeping the old actions,
// and the crash signals once for the process.
void TerminalScreen::InstallSignals() {
  int i = 0;
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnCloseSignal;
  for (int sig : kCloseSignals) sigaction(sig, &sa, &old_actions_[i++]);
  sa.sa_handler = OnWindowSize;
  sigaction(SIGWINCH, &sa, &old_actions_[i++]);
  sa.sa_handler = OnSuspend;
  sigaction(SIGTSTP, &sa, &old_actions_[i++]);
  signals_installed_ = true;
  if (g_crash_handlers_installed) return;
  for (int sig : kCrashSignals) os2::JoinChain(sig, OnCrash, &g_before_crash[sig]);
  g_crash_handlers_installed = true;
}

// Puts back the close, size and stop signals' actions from before the screen started.
void TerminalScreen::RestoreSignals() {
  if (!signals_installed_) return;
  int i = 0;
  for (int sig : kCloseSignals) sigaction(sig, &old_actions_[i++], nullptr);
  sigaction(SIGWINCH, &old_actions_[i++], nullptr);
  sigaction(SIGTSTP, &old_actions_[i++], nullptr);
  signals_installed_ = false;
}

// Raw mode, but the interrupt key (Ctrl+C) still sends SIGINT; quit and suspend are keys.
void TerminalScreen::KeepInterruptKey() {
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  t.c_lflag |= ISIG;
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
  def_prog_mode();
}

// Prepares what a crash signal writes: mouse reports off, keypad mode off, plain video,
// the cursor shown and the normal screen back.
void TerminalScreen::PrepareRestoreBytes() {
  std::string bytes = mouse_ ? kMouseReportsOff : "";
  for (const char* cap : {"rmkx", "sgr0", "cnorm", "rmcup"}) bytes += Capability(cap);
  g_signals.restore_len = std::min(bytes.size(), sizeof g_signals.restore);
  std::memcpy(g_signals.restore, bytes.data(), g_signals.restore_len);
}

DesktopSize TerminalScreen::Size() const {
  return {COLS, LINES, COLS * 8, LINES * 8};
}

void TerminalScreen::Present(const CellGrid& grid) {
  int cols = COLS;
  int rows = LINES;
  bool whole = grid.cols > 0 && grid.rows > 0 &&
               grid.cells.size() >= static_cast<size_t>(grid.cols) * grid.rows;
  row_.resize(static_cast<size_t>(std::max(cols, 1)));
  const Cell blank;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const Cell& cell = whole && c < grid.cols && r < grid.rows ? grid.at(c, r) : blank;
      const Look& look = LookFor(cell.attr);
      wchar_t glyph[2] = {static_cast<wchar_t>(CellGlyph(cell, unicode_)), 0};
      setcchar(&row_[c], glyph, look.attrs, look.pair, nullptr);
    }
    mvwadd_wchnstr(stdscr, r, 0, row_.data(), cols);
  }
  wnoutrefresh(stdscr);
  doupdate();
}

// The curses attributes and colour pair of an attribute byte, made at first use.
const TerminalScreen::Look& TerminalScreen::LookFor(uint8_t attr) {
  Look& look = looks_[attr];
  if (look.ready) return look;
  CellStyle style = StyleForAttr(attr, depth_);
  if (style.fg >= 0) {
    look.pair = PairFor(style.fg, style.bg);
    if (look.pair == 0) style = StyleForAttr(attr, ColorDepth::Mono);  // out of pairs
  }
  look.attrs = (style.bold ? A_BOLD : A_NORMAL) | (style.reverse ? A_REVERSE : A_NORMAL);
  look.ready = true;
  return look;
}

// The colour pair of two terminal colours; 0 when the terminal has no pair left.
short TerminalScreen::PairFor(int fg, int bg) {
  short& pair = pairs_[fg * 16 + bg];
  if (pair == 0 && next_pair_ < COLOR_PAIRS && init_pair(next_pair_, fg, bg) == OK) {
    pair = next_pair_++;
  }
  return pair;
}

bool TerminalScreen::WaitEvent(int timeout_ms, Event* event) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  steady_clock::time_point deadline = steady_clock::now() + milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    ReadSignals();
    ReadInput();
    if (!pending_.empty()) {
      *event = pending_.front();
      pending_.pop_front();
      return true;
    }
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now()).count();
      if (left <= 0) return false;
      wait_ms = static_cast<int>(left);
    }
    struct pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {input_gone_ ? -1 : STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, wait_ms) > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      input_gone_ = true;  // the terminal went away: end the program, stop listening
      Event close;
      close.kind = Event::Kind::Close;
      Push(close);
    }
  }
}

// Turns the wake-ups of the signal handlers into events; any number of stop requests
// that came together make one stop.
void TerminalScreen::ReadSignals() {
  char what[32];
  ssize_t n;
  bool stop = false;
  while ((n = read(pipe_[0], what, sizeof what)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (what[i] == 'W') {
        ApplyNewSize();
      } else if (what[i] == 'S') {
        stop = true;
      } else {
        Event close;
        close.kind = Event::Kind::Close;
        Push(close);
      }
    }
  }
  if (stop) Stop();
}

// Gives the terminal back and stops the process, as SIGTSTP asks; when it is continued,
// takes the terminal again and draws the whole screen anew. (A process whose group has
// no shell to continue it is not stopped: the system drops the signal.)
void TerminalScreen::Stop() {
  if (mouse_) WriteRaw(kMouseReportsOff);
  endwin();
  if (g_signals.have_shell_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_signals.shell_modes);
  struct sigaction stop = {};
  struct sigaction ours;
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &ours);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
  clearok(curscr, TRUE);
  doupdate();  // curses takes the terminal again, in the modes of the program
  if (mouse_) WriteRaw(kMouseReportsOn);
}

// Tells curses the terminal's new size and announces it when it changed.
void TerminalScreen::ApplyNewSize() {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row == LINES && ws.ws_col == COLS) return;
  resizeterm(ws.ws_row, ws.ws_col);
  Event resize;
  resize.kind = Event::Kind::Resize;
  Push(resize);
}

// One key from curses, waiting up to wait_ms for it; false when there is none. A code of
// a modified cursor key comes as the key and its modifiers.
bool TerminalScreen::NextKey(TermKey* key, int wait_ms) {
  wint_t code;
  wtimeout(stdscr, wait_ms);
  int got = wget_wch(stdscr, &code);
  if (got == ERR) return false;
  *key = TermKey{got == KEY_CODE_YES, static_cast<uint32_t>(code), 0};
  if (key->function_key) {
    auto modified = modified_keys_.find(key->code);
    if (modified != modified_keys_.end()) *key = modified->second;
  }
  return true;
}

// Reads everything the terminal has sent, so that curses holds nothing back while
// WaitEvent polls.
void TerminalScreen::ReadInput() {
  TermKey key;
  while (NextKey(&key, 0)) {
    if (key.function_key && key.code == KEY_RESIZE) {
      // SIGWINCH has told us already
    } else if (!key.function_key && key.code == 0x1B) {
      ReadAfterEscape();
    } else {
      PushKey(key);
    }
  }
}

// After an ESC: what follows at once, and then within the Escape delay, makes a key, a
// mouse report or nothing (terminal_input.h: EscapeReader).
void TerminalScreen::ReadAfterEscape() {
  EscapeReader reader;
  TermKey key;
  int wait_ms = 0;
  for (bool more = true; more; wait_ms = kEscDelayMs) {
    if (!NextKey(&key, wait_ms)) {
      reader.End();
      break;
    }
    more = reader.Take(key);
  }
  const EscapeReader::Outcome& outcome = reader.outcome();
  if (outcome.key) PushKey(*outcome.key);
  if (std::optional<MouseInput> mouse = DecodeMouseReport(outcome.mouse_report, &held_button_)) {
    Event e;
    e.kind = Event::Kind::Mouse;
    e.mouse = *mouse;
    Push(e);
  }
}

// Learns the codes curses gives the cursor and editing keys with modifiers on this
// terminal, from their terminfo names, and the function keys with modifiers that it
// reports as F13-F63, from what their strings say (xterm's ESC [ 1 ; 3 S is Alt+F4).
void TerminalScreen::LearnModifiedKeys() {
  for (const ModifiedKeyName& name : ModifiedKeyNames()) {
    std::string sequence = Capability(name.name.c_str());
    int code = sequence.empty() ? 0 : key_defined(sequence.c_str());
    if (code > 0) modified_keys_.emplace(static_cast<uint32_t>(code), name.key);
  }
  for (int number = kFirstShiftedFunctionKey; number <= kLastShiftedFunctionKey; ++number) {
    std::string sequence = Capability(("kf" + std::to_string(number)).c_str());
    std::optional<TermKey> key = KeyOfEscapeSequence(sequence);
    int code = key ? key_defined(sequence.c_str()) : 0;
    if (code > 0) modified_keys_.emplace(static_cast<uint32_t>(code), *key);
  }
}

// Queues the keystroke of a key, if the platform has one for it.
void TerminalScreen::PushKey(TermKey key) {
  if (key.function_key && key.code == KEY_BACKSPACE && backspace_is_ctrl_h_) {
    key = TermKey{false, 0x08, key.modifiers};  // this terminal's Backspace is Ctrl+H
  }
  if (std::optional<KeyInput> input = DecodeTermKey(key)) {
    Event e;
    e.kind = Event::Kind::Key;
    e.key = *input;
    Push(e);
  }
}

}  // namespace

std::unique_ptr<Screen> MakeTerminalScreen(std::string* why) {
  auto screen = std::make_unique<TerminalScreen>();
  if (!screen->Start(why)) return nullptr;
  return screen;
}

}  // namespace screens
