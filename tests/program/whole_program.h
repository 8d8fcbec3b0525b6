// The fixture of whole-program tests: the program's main on a scripted screen with the
// virtual clock, over a recording memory device, with helpers that script keys and look
// at the menu, the timer and the page.
#ifndef QUANDREL_TESTS_PROGRAM_WHOLE_PROGRAM_H
#define QUANDREL_TESTS_PROGRAM_WHOLE_PROGRAM_H

#include <gtest/gtest.h>
#include <os2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/view_state.h"
#include "display/text_cell_window.h"
#include "fresh_program_state.h"
#include "os2/boot/platform.h"
#include "recording_memory.h"
#include "res/quandrel.h"
#include "probe_screen.h"
#include "screens/cp437.h"
#include "screens/headless/headless_screen.h"
#include "ui/main_window.h"

int QuandrelMain();

namespace testing_program {

class WholeProgram : public ::testing::Test {
  FreshProgramState fresh_;

 protected:
  void SetUp() override { StartPlatform(DesktopWidthPx(), 480); }
  // The desktop's width in pixels; 480 pixels high.
  virtual int DesktopWidthPx() const { return 640; }
  void TearDown() override {
    EXPECT_TRUE(screen->ProbesDone()) << "a probe fell due after the program had ended";
    os2::PlatformStop();
  }

 public:
  // Starts the platform on a desktop of the given size in pixels, with the device.
  void StartPlatform(int width_px, int height_px, bool with_device = true) {
    headless = std::make_unique<screens::HeadlessScreen>(
        screens::HeadlessScreen::InPixels(&clock, width_px, height_px));
    screen = std::make_unique<ProbeScreen>(&clock, headless.get());
    os2::PlatformStart(&clock, screen.get());
    if (with_device) RegisterRecordingDevice(&memory);
  }

  // Scripts a virtual key (arrows, function keys, Enter, Escape...) at t_ms.
  void Key(uint64_t t_ms, USHORT vk, USHORT extra_flags = 0) {
    headless->Key(t_ms, screens::VirtualKey(vk, extra_flags));
  }
  // Scripts Ctrl with a letter at t_ms.
  void Ctrl(uint64_t t_ms, char letter) { headless->Key(t_ms, screens::CharKey(letter, KC_CTRL)); }
  // Scripts typing text at t_ms, one character a millisecond.
  void Type(uint64_t t_ms, const std::string& text) {
    for (char c : text) headless->Key(t_ms++, screens::CharKey(c));
  }
  // Scripts typing an address into the address entry and Ok.
  void GoTo(uint64_t t_ms, const std::string& hex) {
    Ctrl(t_ms, 'a');
    Key(t_ms + 1, VK_BACKSPACE);  // the field starts selected: clear it
    Type(t_ms + 2, hex);
    Key(t_ms + 20, VK_NEWLINE);
  }
  // Scripts replacing the text of the field with the focus.
  void Replace(uint64_t t_ms, const std::string& text) {
    Key(t_ms, VK_BACKSPACE);
    Type(t_ms + 1, text);
  }
  // Scripts a find dialog: opens it with Ctrl+letter, replaces the pattern, start and end
  // fields that are given (null leaves a field as it is) and presses Enter.
  void Find(uint64_t t_ms, char letter, const char* pattern, const char* start = nullptr,
            const char* end = nullptr) {
    Ctrl(t_ms, letter);
    if (pattern) Replace(t_ms + 1, pattern);
    Key(t_ms + 30, VK_TAB);
    if (start) Replace(t_ms + 31, start);
    Key(t_ms + 60, VK_TAB);
    if (end) Replace(t_ms + 61, end);
    Key(t_ms + 90, VK_NEWLINE);
  }
  // The text of the window with the keyboard focus (an entry field of a dialog).
  static std::string FocusText() {
    CHAR text[64] = {};
    WinQueryWindowText(WinQueryFocus(HWND_DESKTOP, FALSE), sizeof text, text);
    return text;
  }
  // The times at which a desktop showing text was presented.
  std::vector<uint64_t> TimesShowing(const std::string& text) const {
    std::vector<uint64_t> times;
    for (const auto& s : screen->History()) {
      if (s.text.find(text) != std::string::npos) times.push_back(s.t_ms);
    }
    return times;
  }
  // True when a desktop showing text was presented between from_ms and to_ms.
  bool Showed(const std::string& text, uint64_t from_ms, uint64_t to_ms) const {
    for (uint64_t t : TimesShowing(text)) {
      if (t >= from_ms && t <= to_ms) return true;
    }
    return false;
  }
  // The run state as a word.
  static std::string RunStateName() {
    if (viewState.scanForward) return "forward";
    if (viewState.scanBackward) return "backward";
    if (viewState.frozen) return "frozen";
    return "live";
  }
  // Scripts the user's request to end the program at t_ms.
  void Close(uint64_t t_ms) { headless->Close(t_ms); }
  // Runs probe on the program's thread at t_ms.
  void At(uint64_t t_ms, std::function<void()> probe) { screen->Probe(t_ms, std::move(probe)); }
  // True when every scripted event was handed out before the program ended.
  bool ScriptDone() const { return headless->ScriptDone(); }

  // Runs the program until it ends; its exit status.
  int Run() { return QuandrelMain(); }

  // The run-state items of the menu bar as (stop, freeze, unfreeze) enabled flags.
  std::string MenuState() const {
    HWND menu = WinWindowFromID(mainWindow.hwndFrame, FID_MENU);
    std::string s;
    for (USHORT id : {IDM_STOP_SCAN, IDM_FREEZE, IDM_UNFREEZE}) {
      USHORT attr = SHORT1FROMMR(
          WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED)));
      s += attr & MIA_DISABLED ? '-' : '+';
    }
    return s;
  }
  // A window's rectangle in desktop pixels (lower-left origin).
  static RECTL DesktopRect(HWND hwnd) {
    RECTL r = {};
    WinQueryWindowRect(hwnd, &r);
    WinMapWindowPoints(hwnd, HWND_DESKTOP, reinterpret_cast<PPOINTL>(&r), 2);
    return r;
  }
  // The desktop cell at the top-left corner of a rectangle in desktop pixels: its edges
  // rounded to the nearest cell boundary, as the desktop draws windows.
  void TopLeftCell(const RECTL& r, int* col, int* row) const {
    screens::DesktopSize size = headless->Size();
    *col = (r.xLeft + 4) / 8;
    *row = size.rows - (r.yTop - (size.height_px - size.rows * 8) + 4) / 8;
  }
  // The address of row r of the page as it stands in the buffer, in the column's digits.
  static std::string PageAddress(int r) {
    std::string a;
    for (int c = 0; c < pageLayout.digits; ++c) {
      a += static_cast<char>(textCellWindow.pageBuf[2 * (pageLayout.cols * r + c)]);
    }
    return a;
  }

  // The text of cols cells of a row of the last desktop (all of it from col by default).
  std::string RowText(int row, int col = 0, int cols = -1) const {
    const screens::CellGrid& grid = headless->last();
    std::string text;
    if (cols < 0) cols = grid.cols - col;
    for (int c = col; c < col + cols && c < grid.cols; ++c) {
      text += screens::Cp437ToUtf8(grid.at(c, row).ch);
    }
    return text;
  }
  // The last desktop as text.
  std::string Text() const { return headless->Text(); }

  os2::VirtualClock clock;
  std::unique_ptr<screens::HeadlessScreen> headless;
  std::unique_ptr<ProbeScreen> screen;
  RecordedMemory memory;
};

}  // namespace testing_program

#endif  // QUANDREL_TESTS_PROGRAM_WHOLE_PROGRAM_H
