// The entry field inside a dialog: opened full and selected, typing over the selection,
// the text limit, the editing keys, the cursor cell and mouse clicks (through the window
// manager's routing).
#include <gtest/gtest.h>
#include <os2.h>

#include <string>

#include "window.h"
#include "res/quandrel.h"
#include "tests/os2/pmwin/dialog_test_desktop.h"

namespace {

struct Script {
  USHORT limit = 8;             // 0: leave the field's limit alone
  std::string text_at_ok;       // the address field's text when Ok arrived
} g;

// Opens the address dialog as the program does: limit 8, the text 00000000.
MRESULT EXPENTRY AddressProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    HWND field = WinWindowFromID(hwnd, IDC_ADDR_ENTRY);
    if (g.limit) WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(g.limit), MPVOID);
    WinSetDlgItemText(hwnd, IDC_ADDR_ENTRY, "00000000");
    return 0;
  }
  if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
    char buffer[64];
    WinQueryDlgItemText(hwnd, IDC_ADDR_ENTRY, sizeof buffer, buffer);
    g.text_at_ok = buffer;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class EntryFieldTest : public dialog_test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    g = Script();
  }

  // Runs the address dialog on the scripted keys plus Enter; the field's text at Ok.
  std::string RunAddressDialog() {
    Key(VK_ENTER);
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, AddressProc, 0, IDD_ADDRENTRY, nullptr),
              DID_OK);
    return g.text_at_ok;
  }

  // Opens the address dialog without running it; the field.
  HWND OpenField() {
    dialog_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, AddressProc, 0, IDD_ADDRENTRY, nullptr);
    return WinWindowFromID(dialog_, IDC_ADDR_ENTRY);
  }

  // Sends a key to the focus window, as the queue would deliver it.
  static void SendKey(USHORT vk, USHORT flags = 0) {
    WinSendMsg(WinQueryFocus(HWND_DESKTOP, FALSE), WM_CHAR,
               MPFROMSHORT(KC_VIRTUALKEY | flags), MPFROM2SHORT(0, vk));
  }
  static void SendChars(const std::string& text) {
    for (char c : text) {
      WinSendMsg(WinQueryFocus(HWND_DESKTOP, FALSE), WM_CHAR, MPFROMSHORT(KC_CHAR),
                 MPFROM2SHORT(static_cast<UCHAR>(c), 0));
    }
  }

  static std::string TextOf(HWND hwnd) {
    char buffer[64];
    WinQueryWindowText(hwnd, sizeof buffer, buffer);
    return buffer;
  }
  static ULONG Selection(HWND field) {
    return LONGFROMMR(WinSendMsg(field, EM_QUERYSEL, MPVOID, MPVOID));
  }

  // The attribute of the field's cell col (from its left) on its middle row.
  static uint8_t FieldAttr(HWND field, int col) {
    screens::CellGrid grid;
    os2::ComposeDesktop(&grid);
    os2::CellRect cells = os2::CellsOfRect(os2::DesktopRectOf(field), true);
    return grid.at(cells.col + col, cells.row + (cells.rows - 1) / 2).attr;
  }

  // Clicks the field's cell col (from its left) through the window manager.
  void ClickField(HWND field, int col) {
    os2::CellRect cells = CellsOf(field);
    Click(cells.col + col, cells.row + (cells.rows - 1) / 2);
    RunUntilIdle();
  }

  HWND dialog_ = 0;
};

TEST_F(EntryFieldTest, OpensFullAndTypingReplacesTheWholeText) {
  Type("b8000");
  EXPECT_EQ(RunAddressDialog(), "b8000");
}

TEST_F(EntryFieldTest, TakesNoMoreThanItsLimit) {
  Key(VK_DELETE);
  Type("123456789");
  EXPECT_EQ(RunAddressDialog(), "12345678");
}

TEST_F(EntryFieldTest, DefaultLimitIs32) {
  g.limit = 0;
  Type(std::string(40, '7'));
  EXPECT_EQ(RunAddressDialog(), std::string(32, '7'));
}

TEST_F(EntryFieldTest, EditingKeysReachTheField) {
  struct Row {
    const char* name;
    std::vector<USHORT> keys;
    std::string typed;
    std::string text;
  } rows[] = {
      {"Home drops the selection", {VK_HOME}, "", "00000000"},
      {"Home, Delete", {VK_HOME, VK_DELETE}, "", "0000000"},
      {"End, Backspace", {VK_END, VK_BACKSPACE, VK_BACKSPACE}, "", "000000"},
      {"Backspace on the selection empties", {VK_BACKSPACE}, "12", "12"},
      {"Right, Left, then insert refused by the limit", {VK_RIGHT, VK_LEFT}, "x", "00000000"},
      {"Insert: overwrite from the start", {VK_HOME, VK_INSERT}, "AB", "AB000000"},
  };
  for (const Row& row : rows) {
    HWND field = OpenField();
    for (USHORT vk : row.keys) SendKey(vk);
    SendChars(row.typed);
    EXPECT_EQ(TextOf(field), row.text) << row.name;
    WinDestroyWindow(dialog_);
  }
}

TEST_F(EntryFieldTest, ShiftSelectsAndTypingReplacesTheSelection) {
  HWND field = OpenField();
  SendKey(VK_HOME);
  SendKey(VK_RIGHT, KC_SHIFT);
  SendKey(VK_RIGHT, KC_SHIFT);
  EXPECT_EQ(Selection(field), 0x00020000u);
  SendChars("Z");
  EXPECT_EQ(TextOf(field), "Z000000");
}

TEST_F(EntryFieldTest, FocusSelectsAllAndShowsTheSelectionAndTheCursor) {
  HWND field = OpenField();
  EXPECT_EQ(Selection(field), 0x00080000u);
  // Margin, eight selected digits, then the cursor cell.
  EXPECT_EQ(FieldAttr(field, 0), 0xF0);
  for (int col = 1; col <= 8; ++col) EXPECT_EQ(FieldAttr(field, col), 0x1F) << col;
  EXPECT_EQ(FieldAttr(field, 9), 0x0F);
  SendKey(VK_INSERT);
  SendKey(VK_HOME);
  EXPECT_EQ(FieldAttr(field, 1), 0x4F);  // overwrite mode's cursor
  EXPECT_EQ(FieldAttr(field, 2), 0xF0);
}

TEST_F(EntryFieldTest, UnfocusedFieldShowsNoCursor) {
  HWND field = OpenField();
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog_, DID_OK));
  for (int col = 0; col <= 9; ++col) EXPECT_EQ(FieldAttr(field, col), 0xF0) << col;
}

TEST_F(EntryFieldTest, ClickPutsTheCursorAtTheCharacter) {
  HWND field = OpenField();
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog_, DID_OK));
  ClickField(field, 3);  // the third digit
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), field);
  EXPECT_EQ(Selection(field), 0x00020002u);
  SendKey(VK_DELETE);
  SendChars("Z");
  EXPECT_EQ(TextOf(field), "00Z00000");
}

TEST_F(EntryFieldTest, ClickPastTheTextPutsTheCursorAtTheEnd) {
  HWND field = OpenField();
  ClickField(field, 12);
  EXPECT_EQ(Selection(field), 0x00080008u);
}

TEST_F(EntryFieldTest, TextSetFromOutsidePutsTheCursorAtTheStart) {
  HWND field = OpenField();
  WinSetWindowText(field, "1234");
  EXPECT_EQ(Selection(field), 0u);
  SendChars("9");
  EXPECT_EQ(TextOf(field), "91234");
}

TEST_F(EntryFieldTest, SelectionMessagesClampToTheText) {
  HWND field = OpenField();
  EXPECT_TRUE(WinSendMsg(field, EM_SETSEL, MPFROM2SHORT(6, 300), MPVOID));
  EXPECT_EQ(Selection(field), 0x00080006u);
  EXPECT_TRUE(WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(4), MPVOID));
  EXPECT_EQ(TextOf(field), "00000000");  // a lower limit keeps the text as it is
}

}  // namespace
