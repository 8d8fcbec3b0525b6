// Golden desktops: each of the program's dialog templates as it opens over the viewer's
// main window centred on a 100 x 32 desktop (client area 584 x 128 at 108, 64), filled
// in as the program fills it in. The golden files are in tests/os2/pmwin/golden.
#include <gtest/gtest.h>
#include <os2.h>

#include <string>

#include "window.h"
#include "res/quandrel.h"
#include "tests/golden.h"
#include "tests/os2/pmwin/dialog_test_desktop.h"
#include "tests/os2/pmwin/program_like.h"

namespace {

constexpr char kDescription[] =
    "Quandrel is a unique debugging tool that allows you to look ANYWHERE in physical memory, "
    "without the normal restrictions imposed by protected mode. When in the \"unfrozen\" state, "
    "the window is refreshed about six times per second, thus producing a \"live\" display. See "
    "the accompanying file QUANDREL.DOC for more information.";

// Sets the text limit and the text of an entry field.
void SetField(HWND dialog, USHORT id, USHORT limit, const char* text) {
  WinSendMsg(WinWindowFromID(dialog, id), EM_SETTEXTLIMIT, MPFROMSHORT(limit), MPVOID);
  WinSetDlgItemText(dialog, id, text);
}

// Fills in each dialog the way the program does on WM_INITDLG, before any search; the
// status box keeps the focus where it was.
MRESULT EXPENTRY ProgramLikeProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_INITDLG) return WinDefDlgProc(hwnd, msg, mp1, mp2);
  switch (os2::FindWindow(hwnd)->id) {
    case IDD_ABOUT:
      WinSetDlgItemText(hwnd, IDC_ABOUT_TEXT, kDescription);
      break;
    case IDD_BLINKBOX:
      return MRFROMSHORT(WinSetDlgItemText(hwnd, IDC_BLINK_TEXT, "Searching..."));
    case IDD_ADDRENTRY:
      SetField(hwnd, IDC_ADDR_ENTRY, 8, "00000000");
      break;
    case IDD_FINDTEXT:
      SetField(hwnd, IDC_TEXT_STRING, 16, "");
      SetField(hwnd, IDC_TEXT_START, 8, "00000000");
      SetField(hwnd, IDC_TEXT_END, 8, "00FFFFFF");
      break;
    case IDD_FINDHEX:
      SetField(hwnd, IDC_HEX_BYTES, 24, "");
      SetField(hwnd, IDC_HEX_START, 8, "00000000");
      SetField(hwnd, IDC_HEX_END, 8, "00FFFFFF");
      break;
    default:
      break;
  }
  return 0;
}

constexpr uint8_t kField = 0xF0;
constexpr uint8_t kSelected = 0x1F;
constexpr uint8_t kCursor = 0x0F;
constexpr uint8_t kFocusedButton = 0x2F;

class DialogGoldenTest : public dialog_test::DialogTest {
 protected:
  // Opens a dialog over the main window; the desktop then, as text.
  std::string Open(USHORT id) {
    os2::RegisterResources(wmtest::kModule, &wmtest::Resources());
    wmtest::StartLikeTheProgram(hab_);
    dialog_ = WinLoadDlg(HWND_DESKTOP, wmtest::Program().client, ProgramLikeProc, 0, id, nullptr);
    EXPECT_NE(dialog_, 0u);
    return Desktop();
  }

  // The row of the desktop that shows a text, or -1.
  int RowOf(const std::string& text) const {
    const screens::CellGrid& grid = screen_->last();
    for (int row = 0; row < grid.rows; ++row) {
      std::string line;
      for (int col = 0; col < grid.cols; ++col) line += static_cast<char>(grid.at(col, row).ch);
      if (line.find(text) != std::string::npos) return row;
    }
    return -1;
  }

  // How many cells of a dialog's row have an attribute.
  int CountInDialog(int row, uint8_t attr) const {
    os2::CellRect cells = CellsOf(dialog_);
    int n = 0;
    for (int col = cells.col; col < cells.col + cells.cols; ++col) {
      n += screen_->last().at(col, row).attr == attr;
    }
    return n;
  }

  HWND dialog_ = 0;
};

TEST_F(DialogGoldenTest, AboutBox) {
  EXPECT_TRUE(golden::Matches(Open(IDD_ABOUT), "tests/os2/pmwin/golden/dialog_about.txt"));
  EXPECT_EQ(CountInDialog(RowOf("Ok"), kFocusedButton), 4);  // the focused Ok button, marked
}

TEST_F(DialogGoldenTest, StatusBox) {
  EXPECT_TRUE(golden::Matches(Open(IDD_BLINKBOX), "tests/os2/pmwin/golden/dialog_status.txt"));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP, FALSE), wmtest::Program().client);
}

TEST_F(DialogGoldenTest, AddressEntry) {
  EXPECT_TRUE(
      golden::Matches(Open(IDD_ADDRENTRY), "tests/os2/pmwin/golden/dialog_address.txt"));
  // The field beside its label, its eight digits selected, the cursor after them.
  int row = RowOf("Enter Starting Address in Hex:");
  EXPECT_EQ(CountInDialog(row, kSelected), 8);
  EXPECT_EQ(CountInDialog(row, kCursor), 1);
}

TEST_F(DialogGoldenTest, FindText) {
  EXPECT_TRUE(golden::Matches(Open(IDD_FINDTEXT), "tests/os2/pmwin/golden/dialog_findtext.txt"));
  // Each field on its label's row; the focused text field shows its cursor.
  EXPECT_EQ(CountInDialog(RowOf("Enter text to search for:"), kCursor), 1);
  EXPECT_GT(CountInDialog(RowOf("Enter text to search for:"), kField), 30);
  EXPECT_EQ(CountInDialog(RowOf("Starting search address (hex):"), kField), 15);
  EXPECT_EQ(CountInDialog(RowOf("Ending search address (hex):"), kField), 15);
}

TEST_F(DialogGoldenTest, FindHex) {
  EXPECT_TRUE(golden::Matches(Open(IDD_FINDHEX), "tests/os2/pmwin/golden/dialog_findhex.txt"));
  // Each field on its label's row; the focused byte field shows its cursor.
  EXPECT_EQ(CountInDialog(RowOf("(separated with spaces)"), kCursor), 1);
  EXPECT_GT(CountInDialog(RowOf("(separated with spaces)"), kField), 30);
  EXPECT_EQ(CountInDialog(RowOf("Starting search address (hex):"), kField), 15);
  EXPECT_EQ(CountInDialog(RowOf("Ending search address (hex):"), kField), 15);
}

}  // namespace
