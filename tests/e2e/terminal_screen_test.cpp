// The terminal screen in a real terminal: the probe program (terminal_probe.cpp) runs in
// tmux; the tests look at the pane and at the probe's log of the events it received.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "screens/cp437.h"
#include "terminal_test_data.h"
#include "tmux_session.h"

namespace {

using e2e::kEscapeGlyphs;
using e2e::kGlyphRows;
using e2e::ReadLines;
using e2e::StyledCell;
using e2e::TmuxOptions;
using e2e::TmuxSession;

// Where the probe draws things.
constexpr int kFirstByteRow = 1;
// MakePage writes sample i at column 3 * i, two hex digits and then a gap, so the third sample,
// "70", starts at column 6. ColourSample relies on that step of three.
constexpr int kColourRow = 10;   // "F0 1F 70 07 4E 9F 08", each in its own attribute
constexpr int kPictureRow = 11;  // four picture cells
constexpr int kFirstEscapeRow = 13;

// The probe running in a tmux pane, with its event log.
class Probe {
 public:
  // Starts the probe; false (with the reason in error()) when it did not get ready.
  bool Start(const TmuxOptions& options = {}, const std::vector<std::string>& args = {}) {
    // The log's path has to be known before the session starts, because it is the probe's first
    // argument.
    log_ = tmux_.dir() + "/events.log";
    std::vector<std::string> argv = {QUANDREL_TERMINAL_PROBE, log_};
    // Extra arguments come after the log, which puts --grid in argv[2], the one place where the
    // probe looks for it.
    argv.insert(argv.end(), args.begin(), args.end());
    if (!tmux_.Start(argv, options)) return false;
    // A probe that refuses its terminal exits without ever writing "ready", so the wait also ends
    // when the program does. The result is dropped because the next line reads the log again to
    // tell the two cases apart.
    tmux_.WaitUntil([&] { return HasLine("ready") || tmux_.WaitForExit(0) >= 0; });
    // "ready" is logged once the probe has presented its page, but tmux may not have taken in that
    // output yet. Waiting for page 1 as well lets a test read the pane as soon as Start returns.
    return HasLine("ready") && WaitForPage(1);
  }

  // Waits until the terminal shows page number n of the probe (see terminal_probe.cpp).
  bool WaitForPage(int n) const {
    // Only the start of row 0 is compared, since other text may follow the number, as in "PROBE2
    // CHANGED".
    std::string mark = "PROBE" + std::to_string(n);
    return tmux_.WaitUntil([&] {
      std::vector<std::string> lines = tmux_.ScreenLines();
      return !lines.empty() && lines[0].rfind(mark, 0) == 0;
    });
  }

  TmuxSession& tmux() { return tmux_; }

  // The log lines after the first ("ready ...").
  std::vector<std::string> Events() const {
    // Everything the probe logs after "ready" counts here, so "size", "presented" and "restored"
    // lines appear among the events and add to the count in WaitForEvents.
    std::vector<std::string> lines = ReadLines(log_);
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

  // True when the log has a line equal to line, or starting with it.
  bool HasLine(const std::string& line) const {
    // The file is read afresh on each call, as the probe is still writing to it. With position 0,
    // rfind tests only the start of the line: "ready" matches "ready 100x32 800x256".
    for (const std::string& l : ReadLines(log_)) {
      if (l.rfind(line, 0) == 0) return true;
    }
    return false;
  }

  // Waits until the log has a line equal to line, or starting with it.
  bool WaitForLine(const std::string& line) const {
    return tmux_.WaitUntil([&] { return HasLine(line); });
  }

  // Waits until the log has count events and returns them.
  std::vector<std::string> WaitForEvents(size_t count) const {
    // The lambda fills this vector on every poll, so the caller gets the last reading. That can
    // hold fewer lines than count when the wait runs out, or more when several arrive together;
    // callers must check what they get.
    std::vector<std::string> events;
    tmux_.WaitUntil([&] { return (events = Events()).size() >= count; });
    return events;
  }

 private:
  TmuxSession tmux_;
  // Empty until Start sets it.
  std::string log_;
};

// The expected rows depend on the session's default size of 100 x 32 cells, which this test does
// not set itself.
TEST(TerminalScreenInTmux, ShowsEveryByteAsItsGlyph) {
  Probe probe;
  ASSERT_TRUE(probe.Start()) << probe.tmux().error();
  std::vector<std::string> screen = probe.tmux().ScreenLines();
  // An assertion, not an expectation, because the rows up to 31 are indexed below.
  ASSERT_EQ(screen.size(), 32u);
  EXPECT_EQ(screen[0], "PROBE1");
  for (int row = 0; row < 8; ++row) {
    // Each row holds 32 byte values, so row 7 starts at byte 224.
    EXPECT_EQ(screen[kFirstByteRow + row], kGlyphRows[row]) << "bytes from " << row * 32;
  }
  // The low byte of a picture value is the offset into Unicode's braille block at U+2800: 0x1FF
  // gives U+28FF with all eight dots, 0x101 one dot, 0x10F four. The third cell, 0x100, is the
  // blank pattern U+2800, which is not a space.
  EXPECT_EQ(screen[kPictureRow], "⣿⠁⠀⠏");
  // Three letters, 96 spaces and the mark fill the 100 columns, which shows that the last cell of
  // the last row is drawn too.
  EXPECT_EQ(screen[31], "END" + std::string(96, ' ') + "#");
}

TEST(TerminalScreenInTmux, PlainAsciiWhereTheLocaleIsNotUtf8) {
  Probe probe;
  ASSERT_TRUE(probe.Start({.locale = "C"})) << probe.tmux().error();
  std::vector<std::string> screen = probe.tmux().ScreenLines();
  ASSERT_EQ(screen.size(), 32u);
  for (int row = 0; row < 8; ++row) {
    // The expected text comes from Cp437ToAscii, byte by byte; row 1, for example, covers bytes 32
    // to 63. Spaces at the end are taken off because ScreenLines gives rows without them.
    std::string want;
    for (int b = row * 32; b < row * 32 + 32; ++b) want += screens::Cp437ToAscii(b);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(screen[kFirstByteRow + row], want) << "bytes from " << row * 32;
  }
  EXPECT_EQ(screen[kPictureRow], "#. #");  // 8 dots, 1 dot, none, 4 dots
}

// The cells of the colour row that show the attribute named by their text.
StyledCell ColourSample(const std::vector<std::vector<StyledCell>>& screen, int index) {
  // at() throws on a missing row or column, so a short screen fails the test instead of being read
  // out of bounds.
  return screen.at(kColourRow).at(static_cast<size_t>(index) * 3);
}

TEST(TerminalScreenInTmux, SixteenColoursWithBrightBackgrounds) {
  Probe probe;
  ASSERT_TRUE(probe.Start({.term = "tmux-256color"})) << probe.tmux().error();
  auto screen = probe.tmux().StyledScreen();
  struct Row {
    const char* attr;
    int fg, bg;
  };
  // The attribute's high digit is the background and its low digit the foreground. The terminal's
  // colour numbers swap the bits for red and blue: in 4E, background 4 becomes 1 and foreground E
  // (14) becomes 11; in 9F, background 9 becomes 12.
  const Row kRows[] = {{"F0", 0, 15}, {"1F", 15, 4}, {"70", 0, 7}, {"07", 7, 0},
                       {"4E", 11, 1}, {"9F", 15, 12}, {"08", 8, 0}};
  for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
    StyledCell cell = ColourSample(screen, i);
    // The sample's first character is the first digit of its own attribute, so this catches a read
    // from the wrong cell before the colours are judged.
    EXPECT_EQ(cell.text, std::string(1, kRows[i].attr[0])) << kRows[i].attr;
    EXPECT_EQ(cell.fg, kRows[i].fg) << kRows[i].attr;
    EXPECT_EQ(cell.bg, kRows[i].bg) << kRows[i].attr;
    // With sixteen colours the bright ones have numbers of their own, 8 to 15, so neither bold nor
    // reverse may stand in for them.
    EXPECT_FALSE(cell.bold || cell.reverse) << kRows[i].attr;
  }
}

TEST(TerminalScreenInTmux, EightColoursKeepThePageReadable) {
  Probe probe;
  ASSERT_TRUE(probe.Start({.term = "screen"})) << probe.tmux().error();
  auto screen = probe.tmux().StyledScreen();
  // Background 15 does not exist among eight colours. The cell is expected as colours 7 on 0 with
  // reverse swapping them on display, and bold carrying the brightness.
  StyledCell page = ColourSample(screen, 0);  // F0: bold and reversed light grey on black
  EXPECT_EQ(page.fg, 7);
  EXPECT_EQ(page.bg, 0);
  EXPECT_TRUE(page.bold && page.reverse);
  // Foreground 15 becomes 7 plus bold; background 1 maps to 4 as it does with sixteen colours.
  StyledCell title = ColourSample(screen, 1);  // 1F: bold light grey on blue
  EXPECT_EQ(title.fg, 7);
  EXPECT_EQ(title.bg, 4);
  EXPECT_TRUE(title.bold && !title.reverse);
  EXPECT_EQ(screen.at(kFirstByteRow).at(1).text, "☺");
}

TEST(TerminalScreenInTmux, MemoryFullOfEscapeSequencesLeavesTheTerminalAlone) {
  Probe probe;
  ASSERT_TRUE(probe.Start()) << probe.tmux().error();
  TmuxSession& tmux = probe.tmux();
  // The title is read after the page has been drawn, so comparing with it later shows only that
  // nothing changed since. The separate check against "pwned" covers the drawing itself.
  std::string title = tmux.Query("#{pane_title}");
  std::vector<std::string> screen = tmux.ScreenLines();
  ASSERT_EQ(screen.size(), 32u);
  for (int row = kFirstEscapeRow; row < kFirstEscapeRow + 4; ++row) {
    // MakePage repeats the sequences across each of the four rows from column 0, so every row must
    // begin with one whole copy shown as glyphs.
    EXPECT_EQ(screen[row].rfind(kEscapeGlyphs, 0), 0u) << "row " << row << ": " << screen[row];
  }
  EXPECT_EQ(screen[0], "PROBE1");  // not cleared, not scrolled
  EXPECT_EQ(screen[31].substr(0, 3), "END");
  // The probe must still be on the alternate screen; a sequence that took effect could have left
  // it.
  EXPECT_EQ(tmux.Query("#{alternate_on}"), "1");
  EXPECT_NE(tmux.Query("#{pane_title}"), "pwned");
  EXPECT_EQ(tmux.Query("#{pane_title}"), title);
  // A cursor position request or a terminal query would have been answered as input.
  probe.tmux().SendKeys({"x"});
  // Any answer from the terminal would have reached the probe before the x and been logged first,
  // so the x must be the only event.
  EXPECT_EQ(probe.WaitForEvents(1), std::vector<std::string>{"key flags=0001 ch=78 vk=00 ctrl=-"});
}

TEST(TerminalScreenOutsideATerminal, SaysWhyItCannotStart) {
  // Standard input is /dev/null and standard output is popen's pipe, so neither is a terminal.
  // Standard error joins the pipe so that the message can be read here; the first /dev/null is the
  // probe's log.
  std::string command = std::string(QUANDREL_TERMINAL_PROBE) + " /dev/null </dev/null 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  int status = pclose(out);
  EXPECT_STREQ(line,
               "terminal_probe: the terminal screen needs a terminal on standard input and output\n");
  // Status 1 is the probe's answer when the screen cannot be opened; it keeps 2 for bad arguments
  // or a log it cannot open.
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(TerminalScreenInTmux, RefusesTerminalsItCannotDrawOn) {
  struct Row {
    const char* term;
    const char* message;
  };
  const Row kRows[] = {
      {"no-such-terminal", "cannot start curses on terminal type 'no-such-terminal'"},
      {"dumb", "the desktop needs cursor addressing, which terminal type 'dumb' lacks"},
  };
  for (const Row& row : kRows) {
    Probe probe;
    // The probe ends before it logs "ready", so Start returns false although the program did run.
    // Its exit status and message can then be read from the same session.
    EXPECT_FALSE(probe.Start({.term = row.term})) << row.term;
    EXPECT_EQ(probe.tmux().WaitForExit(), 1) << row.term;
    EXPECT_TRUE(probe.tmux().WaitForText(std::string("terminal_probe: ") + row.message))
        << row.term;
  }
}

// One key sent to the probe and the line it must log (none: nothing reaches the program).
struct KeyRow {
  const char* name;
  std::vector<std::string> keys;  // tmux key names; empty: send text instead
  // Raw bytes, for input that is not sent by a tmux key name.
  std::string text;
  // A row with an empty line here needs a later row that does log something, or nothing would
  // check its silence.
  std::string logged;
};

const KeyRow kKeyRows[] = {
    {"Escape, alone", {"Escape"}, "", "key flags=0003 ch=1b vk=0f ctrl=-"},
    {"Tab", {"Tab"}, "", "key flags=0003 ch=09 vk=06 ctrl=i"},
    {"Ctrl+I", {"C-i"}, "", "key flags=0003 ch=09 vk=06 ctrl=i"},
    {"Ctrl+H", {"C-h"}, "", "key flags=0003 ch=08 vk=05 ctrl=h"},
    {"Backspace", {"BSpace"}, "", "key flags=0003 ch=08 vk=05 ctrl=-"},
    {"Enter", {"Enter"}, "", "key flags=0003 ch=0d vk=08 ctrl=m"},
    {"Shift+Tab", {"BTab"}, "", "key flags=000a ch=00 vk=07 ctrl=-"},
    {"Alt+A", {"M-a"}, "", "key flags=0021 ch=61 vk=00 ctrl=-"},
    {"Alt+F", {"M-f"}, "", "key flags=0021 ch=66 vk=00 ctrl=-"},
    {"Alt+Space", {"M-Space"}, "", "key flags=0023 ch=20 vk=10 ctrl=-"},
    {"Alt+minus", {"M--"}, "", "key flags=0021 ch=2d vk=00 ctrl=-"},
    {"F1", {"F1"}, "", "key flags=0002 ch=00 vk=20 ctrl=-"},
    {"F8", {"F8"}, "", "key flags=0002 ch=00 vk=27 ctrl=-"},
    {"F9", {"F9"}, "", "key flags=0002 ch=00 vk=28 ctrl=-"},
    {"F10", {"F10"}, "", "key flags=0002 ch=00 vk=29 ctrl=-"},
    {"Up", {"Up"}, "", "key flags=0002 ch=00 vk=16 ctrl=-"},
    {"Down", {"Down"}, "", "key flags=0002 ch=00 vk=18 ctrl=-"},
    {"Left", {"Left"}, "", "key flags=0002 ch=00 vk=15 ctrl=-"},
    {"Right", {"Right"}, "", "key flags=0002 ch=00 vk=17 ctrl=-"},
    {"Home", {"Home"}, "", "key flags=0002 ch=00 vk=14 ctrl=-"},
    {"End", {"End"}, "", "key flags=0002 ch=00 vk=13 ctrl=-"},
    {"Page Up", {"PPage"}, "", "key flags=0002 ch=00 vk=11 ctrl=-"},
    {"Page Down", {"NPage"}, "", "key flags=0002 ch=00 vk=12 ctrl=-"},
    {"Insert", {"IC"}, "", "key flags=0002 ch=00 vk=1a ctrl=-"},
    {"Delete", {"DC"}, "", "key flags=0002 ch=00 vk=1b ctrl=-"},
    {"Ctrl+A", {"C-a"}, "", "key flags=0011 ch=61 vk=00 ctrl=-"},
    {"Ctrl+X", {"C-x"}, "", "key flags=0011 ch=78 vk=00 ctrl=-"},
    {"Ctrl+Z, a key here", {"C-z"}, "", "key flags=0011 ch=7a vk=00 ctrl=-"},
    {"Ctrl+S, a key here", {"C-s"}, "", "key flags=0011 ch=73 vk=00 ctrl=-"},
    {"typed e acute", {}, "\u00E9", "key flags=0001 ch=82 vk=00 ctrl=-"},
    {"a sequence nobody knows", {}, "\033[99~", ""},
    {"Ctrl+Left", {"C-Left"}, "", "key flags=0012 ch=00 vk=15 ctrl=-"},
    {"a title string, ended by BEL", {}, "\033]0;x\007", ""},
    {"a title string, ended by ST", {}, "\033]2;pwned\033\\", ""},
    {"a device control string", {}, "\033P+q544e\033\\", ""},
    {"Alt+]", {"M-]"}, "", "key flags=0021 ch=5d vk=00 ctrl=-"},
    {"Alt+P", {"M-P"}, "", "key flags=0021 ch=50 vk=00 ctrl=-"},
    {"a plain letter", {"q"}, "", "key flags=0001 ch=71 vk=00 ctrl=-"},
};

// The cursor and editing keys, alone and with Shift, Ctrl and Alt, as tmux sends them.
const KeyRow kCursorKeyRows[] = {
    {"Home", {"Home"}, "", "key flags=0002 ch=00 vk=14 ctrl=-"},
    {"End", {"End"}, "", "key flags=0002 ch=00 vk=13 ctrl=-"},
    {"Up", {"Up"}, "", "key flags=0002 ch=00 vk=16 ctrl=-"},
    {"Shift+Right", {"S-Right"}, "", "key flags=000a ch=00 vk=17 ctrl=-"},
    {"Shift+Left", {"S-Left"}, "", "key flags=000a ch=00 vk=15 ctrl=-"},
    {"Shift+Up", {"S-Up"}, "", "key flags=000a ch=00 vk=16 ctrl=-"},
    {"Shift+Down", {"S-Down"}, "", "key flags=000a ch=00 vk=18 ctrl=-"},
    {"Ctrl+Left", {"C-Left"}, "", "key flags=0012 ch=00 vk=15 ctrl=-"},
    {"Ctrl+Right", {"C-Right"}, "", "key flags=0012 ch=00 vk=17 ctrl=-"},
    {"Alt+Up", {"M-Up"}, "", "key flags=0022 ch=00 vk=16 ctrl=-"},
    {"Ctrl+Shift+Down", {"C-S-Down"}, "", "key flags=001a ch=00 vk=18 ctrl=-"},
    {"Ctrl+Alt+Right", {"C-M-Right"}, "", "key flags=0032 ch=00 vk=17 ctrl=-"},
    {"Shift+Home", {"S-Home"}, "", "key flags=000a ch=00 vk=14 ctrl=-"},
    {"Ctrl+End", {"C-End"}, "", "key flags=0012 ch=00 vk=13 ctrl=-"},
    {"Shift+Page Up", {"S-PPage"}, "", "key flags=000a ch=00 vk=11 ctrl=-"},
    {"Ctrl+Page Down", {"C-NPage"}, "", "key flags=0012 ch=00 vk=12 ctrl=-"},
    {"Home as xterm sends it", {}, "\033[H", "key flags=0002 ch=00 vk=14 ctrl=-"},
    {"End as xterm sends it", {}, "\033[F", "key flags=0002 ch=00 vk=13 ctrl=-"},
    {"Home in application mode", {}, "\033OH", "key flags=0002 ch=00 vk=14 ctrl=-"},
    {"End in application mode", {}, "\033OF", "key flags=0002 ch=00 vk=13 ctrl=-"},
    {"Home as rxvt sends it", {}, "\033[7~", "key flags=0002 ch=00 vk=14 ctrl=-"},
    {"End as rxvt sends it", {}, "\033[8~", "key flags=0002 ch=00 vk=13 ctrl=-"},
    {"Home as the console sends it", {}, "\033[1~", "key flags=0002 ch=00 vk=14 ctrl=-"},
    {"End as the console sends it", {}, "\033[4~", "key flags=0002 ch=00 vk=13 ctrl=-"},
};

// The function keys with Shift, Ctrl and Alt, as tmux sends them and in xterm's forms:
// ESC [ 1 ; m P to S for F1-F4, ESC [ n ; m ~ for F5-F12.
const KeyRow kFunctionKeyRows[] = {
    {"F4", {"F4"}, "", "key flags=0002 ch=00 vk=23 ctrl=-"},
    {"Alt+F4", {"M-F4"}, "", "key flags=0022 ch=00 vk=23 ctrl=-"},
    {"Shift+F1", {"S-F1"}, "", "key flags=000a ch=00 vk=20 ctrl=-"},
    {"Ctrl+F2", {"C-F2"}, "", "key flags=0012 ch=00 vk=21 ctrl=-"},
    {"Ctrl+Shift+F3", {"C-S-F3"}, "", "key flags=001a ch=00 vk=22 ctrl=-"},
    {"Alt+Shift+F4", {"M-S-F4"}, "", "key flags=002a ch=00 vk=23 ctrl=-"},
    {"Ctrl+Alt+F1", {"C-M-F1"}, "", "key flags=0032 ch=00 vk=20 ctrl=-"},
    {"Shift+F5", {"S-F5"}, "", "key flags=000a ch=00 vk=24 ctrl=-"},
    {"Alt+F5", {"M-F5"}, "", "key flags=0022 ch=00 vk=24 ctrl=-"},
    {"Ctrl+F8", {"C-F8"}, "", "key flags=0012 ch=00 vk=27 ctrl=-"},
    {"Alt+F10", {"M-F10"}, "", "key flags=0022 ch=00 vk=29 ctrl=-"},
    {"Ctrl+Alt+Shift+F12", {"C-M-S-F12"}, "", "key flags=003a ch=00 vk=2b ctrl=-"},
    {"Alt+F4 in xterm's form", {}, "\033[1;3S", "key flags=0022 ch=00 vk=23 ctrl=-"},
    {"Ctrl+F5 in xterm's form", {}, "\033[15;5~", "key flags=0012 ch=00 vk=24 ctrl=-"},
    {"Shift+F11 in xterm's form", {}, "\033[23;2~", "key flags=000a ch=00 vk=2a ctrl=-"},
};

// Sends the rows' keys to the probe one by one and expects each row's line in the log.
void ExpectKeystrokes(Probe& probe, std::span<const KeyRow> rows, const std::string& term) {
  // The log only grows, so this counts the lines expected so far. It starts at zero, which means
  // the probe must be fresh, with no events yet.
  size_t logged = 0;
  for (const KeyRow& row : rows) {
    if (row.keys.empty()) {
      probe.tmux().SendText(row.text);
    } else {
      probe.tmux().SendKeys(row.keys);
    }
    if (row.logged.empty()) continue;  // the next row shows that nothing came in between
    // A stray line from a silent row before this one would take this row's place in the count, and
    // so fail one of the two checks below.
    std::vector<std::string> events = probe.WaitForEvents(++logged);
    // ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(events.size(), logged) << term << ", " << row.name << ": nothing logged";
    EXPECT_EQ(events.back(), row.logged) << term << ", " << row.name;
    if (events.back() != row.logged) logged = events.size();
  }
}

TEST(TerminalScreenInTmux, KeysBecomeKeystrokes) {
  Probe probe;
  ASSERT_TRUE(probe.Start()) << probe.tmux().error();
  // The last argument is only a label for failure messages.
  ExpectKeystrokes(probe, kKeyRows, "tmux-256color");
}

// Sends the rows' keys to a probe under each of several terminal types: with and without
// the names of modified keys in their descriptions.
void ExpectKeystrokesWhateverTheTerminalTypeSays(std::span<const KeyRow> rows) {
  for (const char* term : {"tmux-256color", "xterm-256color", "screen", "xterm"}) {
    Probe probe;
    ASSERT_TRUE(probe.Start({.environment = {std::string("TERM=") + term}}))
        << term << ": " << probe.tmux().error();
    ExpectKeystrokes(probe, rows, term);
  }
}

TEST(TerminalScreenInTmux, CursorKeysWhateverTheTerminalTypeSays) {
  ExpectKeystrokesWhateverTheTerminalTypeSays(kCursorKeyRows);
}

TEST(TerminalScreenInTmux, FunctionKeysWithModifiersWhateverTheTerminalTypeSays) {
  ExpectKeystrokesWhateverTheTerminalTypeSays(kFunctionKeyRows);
}

TEST(TerminalScreenInTmux, MouseClicksDragsAndTheWheel) {
  Probe probe;
  ASSERT_TRUE(probe.Start()) << probe.tmux().error();
  TmuxSession& tmux = probe.tmux();
  // Both modes must be on before the reports below make sense: button tracking, and the SGR form
  // of the reports.
  EXPECT_EQ(tmux.Query("#{mouse_button_flag} #{mouse_sgr_flag}"), "1 1");
  // The first argument is xterm's button code: 0 left, 2 right, 32 added for motion, 64 and 65 for
  // the wheel. Cells count from 0, and the probe logs the pixel at the cell's centre: column 10
  // gives 10 * 8 + 4 = 84, row 5 gives 44.
  tmux.SendMouse(0, 10, 5, false);
  tmux.SendMouse(32, 11, 5, false);
  tmux.SendMouse(0, 11, 5, true);
  tmux.SendMouse(2, 99, 31, false);
  tmux.SendMouse(2, 99, 31, true);
  tmux.SendMouse(64, 0, 0, false);
  tmux.SendMouse(65, 0, 0, false);
  tmux.Click(3, 2);
  const std::vector<std::string> want = {
      "mouse press b=1 x=84 y=44",    "mouse move b=1 x=92 y=44",
      "mouse release b=1 x=92 y=44",  "mouse press b=2 x=796 y=252",
      "mouse release b=2 x=796 y=252", "mouse wheelup b=1 x=4 y=4",
      "mouse wheeldown b=1 x=4 y=4",  "mouse press b=1 x=28 y=20",
      "mouse release b=1 x=28 y=20",
  };
  // The whole list is compared, so the order counts and an extra event in between fails the test.
  EXPECT_EQ(probe.WaitForEvents(want.size()), want);
}

TEST(TerminalScreenInTmux, AResizeGivesTheNewSize) {
  Probe probe;
  ASSERT_TRUE(probe.Start()) << probe.tmux().error();
  TmuxSession& tmux = probe.tmux();
  tmux.Resize(80, 24);
  // Sizes in pixels are cells times 8: 80 x 24 gives 640 x 192. The probe logs this line after
  // presenting the new page, and the pane may lag behind it, hence the wait for the page next.
  EXPECT_TRUE(probe.WaitForLine("size 80x24 640x192"));
  ASSERT_TRUE(probe.WaitForPage(2));
  std::vector<std::string> screen = tmux.ScreenLines();
  ASSERT_EQ(screen.size(), 24u);
  EXPECT_EQ(screen[23], "END" + std::string(76, ' ') + "#");
  tmux.Resize(12, 3);
  EXPECT_TRUE(probe.WaitForLine("size 12x3 96x24"));
  ASSERT_TRUE(probe.WaitForPage(3));
  // On three rows the last one is also the second row of bytes. END covers its columns 0 to 2,
  // bytes 35 to 42 show from column 3, and the corner mark replaces byte 43 in column 11.
  EXPECT_EQ(tmux.ScreenLines(), (std::vector<std::string>{"PROBE3", " ☺☻♥♦♣♠•◘○◙♂", "END#$%&'()*#"}));
  // Growing again must bring back the rows that the small terminal could not show.
  tmux.Resize(100, 32);
  EXPECT_TRUE(probe.WaitForLine("size 100x32 800x256"));
  ASSERT_TRUE(probe.WaitForPage(4));
  screen = tmux.ScreenLines();
  ASSERT_EQ(screen.size(), 32u);
  EXPECT_EQ(screen[kFirstByteRow], kGlyphRows[0]);
  EXPECT_EQ(screen[31], "END" + std::string(96, ' ') + "#");
}

TEST(TerminalScreenInTmux, AGridLargerThanTheTerminalIsClipped) {
  Probe probe;
  ASSERT_TRUE(probe.Start({.cols = 100, .rows = 32}, {"--grid=130x40"}))
      << probe.tmux().error();
  std::vector<std::string> screen = probe.tmux().ScreenLines();
  ASSERT_EQ(screen.size(), 32u);
  EXPECT_EQ(screen[0], "PROBE1");
  EXPECT_EQ(screen[kFirstByteRow + 7], kGlyphRows[7]);
  EXPECT_EQ(screen[31], "");  // the grid's END row lies below the terminal
  // Presenting the oversized grid a second time shows that the probe is still running and taking
  // keys after the first clipped page.
  probe.tmux().SendKeys({"r"});
  EXPECT_TRUE(probe.WaitForLine("presented"));
}

TEST(TerminalScreenInTmux, ATinyTerminalShowsWhatFits) {
  Probe probe;
  ASSERT_TRUE(probe.Start({.cols = 6, .rows = 2})) << probe.tmux().error();
  std::vector<std::string> screen = probe.tmux().ScreenLines();
  // Row 1 holds bytes 0 to 5. END covers the first three and the mark the last, which leaves bytes
  // 3 and 4, the heart and the diamond.
  EXPECT_EQ(screen, (std::vector<std::string>{"PROBE1", "END♥♦#"}));
}

TEST(TerminalScreenInTmux, AnUnchangedGridWritesNothing) {
  Probe probe;
  ASSERT_TRUE(probe.Start()) << probe.tmux().error();
  TmuxSession& tmux = probe.tmux();
  std::string recording = tmux.dir() + "/output";
  // Start has already seen page 1 on the pane, so the first full drawing stays out of the
  // recording.
  tmux.RecordOutput(recording);
  tmux.SendKeys({"r"});  // presents the same grid again
  ASSERT_TRUE(probe.WaitForLine("presented"));
  tmux.SendKeys({"c"});  // changes two words: the page number and CHANGED
  ASSERT_TRUE(probe.WaitForPage(2));
  // The pane can show the change before the recording file holds it, so the file is waited for
  // separately.
  ASSERT_TRUE(tmux.WaitUntil([&] {
    std::vector<std::string> lines = ReadLines(recording);
    return !lines.empty() && lines[0].find("CHANGED") != std::string::npos;
  }));
  tmux.RecordOutput("");
  // The limit covers both presentations. Only eight characters differ, the page digit and CHANGED,
  // which leaves room for cursor moves and colours, while redrawing 3200 cells would go far beyond
  // it.
  EXPECT_LT(std::filesystem::file_size(recording), 80u);
  EXPECT_EQ(tmux.ScreenLines()[0], "PROBE2    CHANGED");
}

// Checks that the pane is back in its normal state: the normal screen, no mouse reports,
// keypad mode off, the cursor shown. The program's last output (leaving the alternate
// screen) must have reached the recording, so that tmux has seen all of it.
void ExpectTerminalRestored(TmuxSession& tmux, const std::string& recording) {
  EXPECT_TRUE(tmux.WaitUntil([&] {
    // A recording that cannot be opened yet reads as empty text, so the wait simply goes on.
    std::ifstream in(recording);
    std::string written(std::istreambuf_iterator<char>(in), {});
    return written.find("\033[?1049l") != std::string::npos;
  }));
  EXPECT_EQ(tmux.Modes(), e2e::kRestoredModes);
}

// A way of asking the program to end: a signal, or the interrupt key.
struct CloseRow {
  // Becomes part of the test's name, where GoogleTest allows only letters, digits and underscores;
  // hence "CtrlC".
  const char* name;
  int signal;       // sent with kill, or 0
  const char* key;  // sent as a key otherwise
};

class CloseRequest : public ::testing::TestWithParam<CloseRow> {};

TEST_P(CloseRequest, ClosesInOrderAndRestoresTheTerminal) {
  Probe probe;
  ASSERT_TRUE(probe.Start()) << probe.tmux().error();
  TmuxSession& tmux = probe.tmux();
  std::string recording = tmux.dir() + "/output";
  // Recording must start before the request, or the sequence that leaves the alternate screen
  // could be missed and ExpectTerminalRestored would wait in vain.
  tmux.RecordOutput(recording);
  if (GetParam().signal) {
    ASSERT_EQ(kill(tmux.Pid(), GetParam().signal), 0);
  } else {
    tmux.SendKeys({GetParam().key});
  }
  EXPECT_EQ(tmux.WaitForExit(), 0);
  // "restored" is logged after the probe destroys its screen, so this shows an orderly end through
  // main. For the interrupt key it also shows that no keystroke was reported beside the Close
  // event.
  EXPECT_EQ(probe.Events(), (std::vector<std::string>{"close", "restored"}));
  ExpectTerminalRestored(tmux, recording);
}

// SIGINT is sent straight to the process, while CtrlC goes through the terminal as a key; both
// must end in the same Close event.
INSTANTIATE_TEST_SUITE_P(TerminalScreenInTmux, CloseRequest,
                         ::testing::Values(CloseRow{"SIGTERM", SIGTERM, nullptr},
                                           CloseRow{"SIGHUP", SIGHUP, nullptr},
                                           CloseRow{"SIGINT", SIGINT, nullptr},
                                           CloseRow{"CtrlC", 0, "C-c"}),
                         [](const auto& row) { return std::string(row.param.name); });

class CrashSignal : public ::testing::TestWithParam<int> {};

TEST_P(CrashSignal, RestoresTheTerminalAndDiesOfTheSignal) {
  Probe probe;
  ASSERT_TRUE(probe.Start()) << probe.tmux().error();
  TmuxSession& tmux = probe.tmux();
  std::string recording = tmux.dir() + "/output";
  tmux.RecordOutput(recording);
  ASSERT_EQ(kill(tmux.Pid(), GetParam()), 0);
  // A death by signal is expected as 128 plus its number, as shells report it: SIGSEGV, 11 on
  // Linux, gives 139. A probe that caught the signal and exited normally would fail here.
  EXPECT_EQ(tmux.WaitForExit(), 128 + GetParam());
  // Neither "close" nor "restored" may appear: main never reaches the line that destroys the
  // screen, so the terminal has to be restored on another path.
  EXPECT_TRUE(probe.Events().empty());
  ExpectTerminalRestored(tmux, recording);
}

// SIGQUIT belongs with the crashes, not with the requests to close. sigabbrev_np, a GNU extension,
// gives names without the prefix, such as "SEGV", which are valid in test names.
INSTANTIATE_TEST_SUITE_P(TerminalScreenInTmux, CrashSignal,
                         ::testing::Values(SIGSEGV, SIGABRT, SIGBUS, SIGQUIT),
                         [](const auto& row) { return std::string(sigabbrev_np(row.param)); });

}  // namespace
