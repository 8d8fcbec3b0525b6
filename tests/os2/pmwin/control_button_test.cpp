// Push buttons: clicked with the mouse through the window manager's routing, pressed
// with Enter or Space, and their dialog codes.
#include <gtest/gtest.h>
#include <os2.h>

#include <vector>

#include "dialog.h"
#include "res/quandrel.h"
#include "tests/os2/pmwin/dialog_test_desktop.h"

namespace {

// Loads a real dialog, drives its Cancel button with mouse and keyboard input, and reads back what
// the dialog procedure received. The input helpers only supply events; RunUntilIdle has to run
// before focus, capture or this list is checked. The list is shared by the procedure and the
// tests, so it is cleared before each test and between table rows.
std::vector<ULONG> g_commands;  // mp1 of each WM_COMMAND the dialog saw

// Commands stop here and do not reach WinDefDlgProc, so dialog_ and cancel_ stay usable after a
// press. Everything else gets the default dialog handling.
MRESULT EXPENTRY RecordingDlgProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND) {
    g_commands.push_back(LONGFROMMP(mp1));
    return 0;  // the dialog stays open
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class ButtonTest : public dialog_test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    g_commands.clear();
    dialog_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, 0, IDD_ADDRENTRY, nullptr);
    cancel_ = WinWindowFromID(dialog_, DID_CANCEL);
    // Taken once after loading, so the click positions hold only while the dialog stays where it
    // is.
    cells_ = CellsOf(cancel_);
  }

  HWND dialog_ = 0;
  HWND cancel_ = 0;
  os2::CellRect cells_;
};

TEST_F(ButtonTest, ClickPressesTheButtonAndGivesItTheFocus) {
  Click(cells_.col + 1, cells_.row);
  RunUntilIdle();
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), cancel_);
  EXPECT_EQ(os2::CaptureWindow(), 0u);
  // Comparing the whole vector also proves that one click sends just one command.
  EXPECT_EQ(g_commands, std::vector<ULONG>{DID_CANCEL});
}

TEST_F(ButtonTest, PressHeldUntilReleaseElsewhereDoesNothing) {
  Press(cells_.col + 1, cells_.row);
  RunUntilIdle();
  // The button holds the capture while pressed, which is how it gets to see a release outside its
  // own cells.
  EXPECT_EQ(os2::CaptureWindow(), cancel_);
  Release(cells_.col - 2, cells_.row);  // over the dialog beside the button
  RunUntilIdle();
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
      {"Space", VK_SPACE, 0, true},
      {"the keypad's Enter", VK_NEWLINE, 0, true},
      {"a key going up", VK_ENTER, KC_KEYUP, false},
      {"another key", VK_DOWN, 0, false},
  };
  // Set once for all rows: keys go to the focus window, so each row relies on the ones before
  // leaving the focus on the button.
  WinSetFocus(HWND_DESKTOP, cancel_);
  for (const Row& row : rows) {
    g_commands.clear();
    Key(row.vk, row.flags);
    RunUntilIdle();
    EXPECT_EQ(g_commands.size(), row.pressed ? 1u : 0u) << row.name;
  }
}

TEST_F(ButtonTest, DialogCodesTellTheDefaultButton) {
  auto code = [](HWND hwnd) { return SHORT1FROMMR(WinSendMsg(hwnd, WM_QUERYDLGCODE, MPVOID, MPVOID)); };
  // Tested for equality, not with a mask, so a DLGC_DEFAULT bit on Cancel would fail.
  EXPECT_EQ(code(cancel_), os2::DLGC_BUTTON | os2::DLGC_PUSHBUTTON);
  EXPECT_EQ(code(WinWindowFromID(dialog_, DID_OK)),
            os2::DLGC_BUTTON | os2::DLGC_PUSHBUTTON | os2::DLGC_DEFAULT);
  EXPECT_EQ(code(WinWindowFromID(dialog_, IDC_ADDR_LABEL)), os2::DLGC_STATIC);
  EXPECT_EQ(code(WinWindowFromID(dialog_, IDC_ADDR_ENTRY)), os2::DLGC_ENTRYFIELD);
}

}  // namespace
