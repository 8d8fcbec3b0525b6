// Test support for dialogs, controls and message boxes: the window manager's harness on a
// 100 x 32 headless desktop, keys scripted as the terminal sends them, and the desktop as
// text.
#ifndef QUANDREL_TESTS_OS2_PMWIN_DIALOG_TEST_DESKTOP_H
#define QUANDREL_TESTS_OS2_PMWIN_DIALOG_TEST_DESKTOP_H

#include <gtest/gtest.h>
#include <os2.h>

#include <string>

#include "window.h"
#include "wm_state.h"
#include "screens/headless/headless_screen.h"
#include "tests/os2/pmwin/wm_harness.h"

namespace dialog_test {

class DialogTest : public wmtest::WmTest {
 protected:
  void SetUp() override { Start(100, 32); }

  // Scripts a key now: a virtual key, with the character that the terminal sends along
  // for Space, Enter, Tab, Escape and Backspace.
  void Key(USHORT vk, USHORT flags = 0) {
    screens::KeyInput key = screens::VirtualKey(vk, flags);
    switch (vk) {
      case VK_SPACE: key.ch = ' '; break;
      case VK_NEWLINE:
      case VK_ENTER: key.ch = 0x0D; break;
      case VK_TAB: key.ch = 0x09; break;
      case VK_ESC: key.ch = 0x1B; break;
      case VK_BACKSPACE: key.ch = 0x08; break;
      default: break;
    }
    if (key.ch) key.flags |= KC_CHAR;
    screen_->Key(clock_.NowMs(), key);
  }

  // Scripts the keys that type a text now.
  void Type(const std::string& text) {
    for (char c : text) screen_->Key(clock_.NowMs(), screens::CharKey(c));
  }

  // Scripts a press, a release, or both (a click) of the left button on the middle of a
  // desktop cell.
  void Press(int col, int row) { Mouse(screens::MouseInput::Action::Press, col, row); }
  void Release(int col, int row) { Mouse(screens::MouseInput::Action::Release, col, row); }
  void Click(int col, int row) {
    Press(col, row);
    Release(col, row);
  }

  // Takes and dispatches messages until the script is used up, routed, and nothing is
  // posted.
  void RunUntilIdle() {
    QMSG q;
    while (!screen_->ScriptDone() || !os2::Wm().input.empty() || !os2::Wm().posted.empty()) {
      ASSERT_TRUE(WinGetMsg(hab_, &q, 0, 0, 0));
      WinDispatchMsg(hab_, &q);
    }
  }

  // The desktop as it is now, as text.
  std::string Desktop() {
    os2::PresentDesktop();
    return screen_->Text();
  }

  // The cells of a window on the desktop.
  static os2::CellRect CellsOf(HWND hwnd) {
    return os2::CellsOfRect(os2::DesktopRectOf(hwnd), true);
  }

  // The attribute of a desktop cell as last presented.
  uint8_t AttrAt(int col, int row) const { return screen_->last().at(col, row).attr; }

 private:
  void Mouse(screens::MouseInput::Action action, int col, int row) {
    screen_->Mouse(clock_.NowMs(),
                   screens::MouseAt(action, col * os2::kCellPx + os2::kCellPx / 2,
                                    row * os2::kCellPx + os2::kCellPx / 2));
  }
};

}  // namespace dialog_test

#endif  // QUANDREL_TESTS_OS2_PMWIN_DIALOG_TEST_DESKTOP_H
