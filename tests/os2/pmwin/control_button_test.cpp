// Push buttons: clicked with the mouse, pressed with Enter or Space, their dialog codes.
#include <gtest/gtest.h>
#include <os2.h>

#include <vector>

#include "os2/pmwin/dialog.h"
#include "os2/pmwin/wm_state.h"
#include "res/quandrel.h"
#include "tests/os2/pmwin/dialog_test_desktop.h"

namespace {

std::vector<ULONG> g_commands;  // mp1 of each WM_COMMAND the dialog saw

MRESULT EXPENTRY RecordingProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND) {
    g_commands.push_back(LONGFROMMP(mp1));
    return 0;  // the dialog stays open
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class ButtonTest : public dialog_test::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    g_commands.clear();
    dialog_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, 0, IDD_ADDRENTRY, nullptr);
    cancel_ = WinWindowFromID(dialog_, DID_CANCEL);
  }

  // Dispatches what is posted.
  void DispatchPosted() {
    QMSG q;
    while (!os2::Wm().posted.empty()) {
      ASSERT_TRUE(WinGetMsg(hab_, &q, 0, 0, 0));
      WinDispatchMsg(hab_, &q);
    }
  }

  HWND dialog_ = 0;
  HWND cancel_ = 0;
};

TEST_F(ButtonTest, ClickReleasedOverTheButtonPressesIt) {
  WinSendMsg(cancel_, WM_BUTTON1DOWN, MPFROM2SHORT(4, 4), MPVOID);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), cancel_);
  EXPECT_EQ(os2::CaptureWindow(), cancel_);
  WinSendMsg(cancel_, WM_BUTTON1UP, MPFROM2SHORT(6, 5), MPVOID);
  EXPECT_EQ(os2::CaptureWindow(), 0u);
  DispatchPosted();
  EXPECT_EQ(g_commands, std::vector<ULONG>{DID_CANCEL});
}

TEST_F(ButtonTest, ClickReleasedElsewhereDoesNothing) {
  WinSendMsg(cancel_, WM_BUTTON1DOWN, MPFROM2SHORT(4, 4), MPVOID);
  WinSendMsg(cancel_, WM_BUTTON1UP, MPFROM2SHORT(-3, 4), MPVOID);
  DispatchPosted();
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(os2::CaptureWindow(), 0u);
}

TEST_F(ButtonTest, EnterAndSpaceOnAFocusedButtonPressIt) {
  struct Row {
    const char* name;
    USHORT vk;
    USHORT flags;
    bool pressed;
  } rows[] = {
      {"Enter", VK_ENTER, 0, true},
      {"Space", VK_SPACE, KC_CHAR, true},
      {"the keypad's Enter", VK_NEWLINE, 0, true},
      {"a key going up", VK_ENTER, KC_KEYUP, false},
      {"another key", VK_DOWN, 0, false},
  };
  WinSetFocus(HWND_DESKTOP, cancel_);
  for (const Row& row : rows) {
    g_commands.clear();
    WinSendMsg(cancel_, WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY | row.flags),
               MPFROM2SHORT(row.vk == VK_SPACE ? ' ' : 0, row.vk));
    DispatchPosted();
    EXPECT_EQ(g_commands.size(), row.pressed ? 1u : 0u) << row.name;
  }
}

TEST_F(ButtonTest, DialogCodesTellTheDefaultButton) {
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(cancel_, WM_QUERYDLGCODE, MPVOID, MPVOID)),
            os2::DLGC_BUTTON | os2::DLGC_PUSHBUTTON);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(WinWindowFromID(dialog_, DID_OK), WM_QUERYDLGCODE, MPVOID,
                                    MPVOID)),
            os2::DLGC_BUTTON | os2::DLGC_PUSHBUTTON | os2::DLGC_DEFAULT);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(WinWindowFromID(dialog_, IDC_ADDR_LABEL), WM_QUERYDLGCODE,
                                    MPVOID, MPVOID)),
            os2::DLGC_STATIC);
}

}  // namespace
