// Golden desktops: each of the program's dialog templates as it opens over a main window
// centred on a 100 x 32 desktop (client area 584 x 128 at 108, 64), filled in as the
// program fills it in. The client area is drawn as a field of dots.
#include <gtest/gtest.h>
#include <os2.h>

#include <string>

#include "os2/pmwin/window.h"
#include "res/quandrel.h"
#include "tests/os2/pmwin/dialog_test_desktop.h"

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

MRESULT EXPENTRY ClientProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

constexpr uint8_t kField = 0xF0;
constexpr uint8_t kSelected = 0x1F;
constexpr uint8_t kCursor = 0x0F;
constexpr uint8_t kFocusedButton = 0x2F;

class DialogGoldenTest : public dialog_test::DesktopTest {
 protected:
  // The desktop with the dialog just opened over the centred client area.
  std::string Open(USHORT id) {
    WinRegisterClass(hab_, "Client", ClientProc, 0, 0);
    HWND client = WinCreateWindow(HWND_DESKTOP, "Client", "", WS_VISIBLE, 108, 64, 584, 128, 0,
                                  HWND_TOP, 1, nullptr, nullptr);
    os2::SetCellPainter(client, [](os2::CellCanvas& canvas) { canvas.Clear(0xFA, 0x07); });
    WinSetFocus(HWND_DESKTOP, client);
    dialog_ = WinLoadDlg(HWND_DESKTOP, client, ProgramLikeProc, 0, id, nullptr);
    EXPECT_NE(dialog_, 0u);
    return dialog_test::FakeScreen::Text(screen_.last());
  }

  // The row of the desktop that shows a text, or -1.
  int RowOf(const std::string& text) const {
    const screens::CellGrid& grid = screen_.last();
    for (int row = 0; row < grid.rows; ++row) {
      std::string line;
      for (int col = 0; col < grid.cols; ++col) line += static_cast<char>(grid.at(col, row).ch);
      if (line.find(text) != std::string::npos) return row;
    }
    return -1;
  }

  // How many cells of a desktop row have an attribute.
  int CountAttr(int row, uint8_t attr) const {
    const screens::CellGrid& grid = screen_.last();
    int n = 0;
    for (int col = 0; row >= 0 && col < grid.cols; ++col) n += grid.at(col, row).attr == attr;
    return n;
  }

  HWND dialog_ = 0;
};

TEST_F(DialogGoldenTest, AboutBox) {
  EXPECT_TRUE(dialog_test::SameDesktop(Open(IDD_ABOUT), R"(




       ╔═══════════════════════════════════════════════════════════════════════════════════════════╗
       ║                                                                                           ║
       ║  ⣾⣿⣿⣿⢸⡇                      >>>>  Q U A N D R E L  <<<<                        Version   ║
       ║  ⢏⡋⠋⠱⢐⡂                  Absolute Physical Memory Viewer                        2.0       ║
       ║                                                                                           ║
       ║         ─────────────────────────────────────────────────────────────────────────         ║
       ║  Quandrel is a unique debugging tool that allows you to look ANYWHERE in physical memory, ║
       ║  without the normal restrictions imposed by protected mode. When in the "unfrozen" state, ║
       ║  the window is refreshed about six times per second, thus producing a "live" display. See ║
       ║  the accompanying file QUANDREL.DOC for more information.                                 ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║                                                                                           ║
       ║        ──────────────────────────────────────────────────────────────────────────         ║
       ║                       ►       Ok        ◄                                                 ║
       ║                                                                                           ║
       ╚═══════════════════════════════════════════════════════════════════════════════════════════╝

)"));
  EXPECT_EQ(CountAttr(RowOf("Ok"), kFocusedButton), 4);  // the focused Ok button, marked
}

TEST_F(DialogGoldenTest, StatusBox) {
  EXPECT_TRUE(dialog_test::SameDesktop(Open(IDD_BLINKBOX), R"(








              ·········································································
              ·········································································
              ························╔══════════════════════════════════════════════════╗
              ························║                                                  ║
              ························║                   Searching...                   ║
              ························║                                                  ║
              ························╚══════════════════════════════════════════════════╝
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································








)"));
  EXPECT_NE(WinQueryFocus(HWND_DESKTOP, FALSE), dialog_);
}

TEST_F(DialogGoldenTest, AddressEntry) {
  EXPECT_TRUE(dialog_test::SameDesktop(Open(IDD_ADDRENTRY), R"(








              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ····················╔═══════════════════════════════════════════════════╗
              ····················║                                                   ║
              ····················║                                                   ║
              ····················║ Enter Starting Address in Hex:     00000000       ║
              ····················║                                                   ║
              ····················║                                                   ║
              ····················║                       ►  Ok  ◄    Cancel          ║
              ····················║                                                   ║
              ····················╚═══════════════════════════════════════════════════╝
              ·········································································








)"));
  // The field beside its label, its eight digits selected, the cursor after them.
  int row = RowOf("Enter Starting Address in Hex:");
  EXPECT_EQ(CountAttr(row, kSelected), 8);
  EXPECT_EQ(CountAttr(row, kCursor), 1);
}

TEST_F(DialogGoldenTest, FindText) {
  EXPECT_TRUE(dialog_test::SameDesktop(Open(IDD_FINDTEXT), R"(








              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ················╔════════════════════════════════════════════════════════════════════╗
              ················║                                                                    ║
              ················║                                                                    ║
              ················║ Enter text to search for:                                          ║
              ················║                                                                    ║
              ················║ Starting search address (hex):     00000000                        ║
              ················║                                                                    ║
              ················║                                                                    ║
              ················║  Ending search address (hex):      00FFFFFF                        ║
                              ║                                                                    ║
                              ║            ► Ok ◄     Cancel                                       ║
                              ║                                                                    ║
                              ╚════════════════════════════════════════════════════════════════════╝




)"));
  // Each field on its label's row; the focused text field shows its cursor.
  EXPECT_EQ(CountAttr(RowOf("Enter text to search for:"), kCursor), 1);
  EXPECT_GT(CountAttr(RowOf("Enter text to search for:"), kField), 30);
  EXPECT_EQ(CountAttr(RowOf("Starting search address (hex):"), kField), 15);
  EXPECT_EQ(CountAttr(RowOf("Ending search address (hex):"), kField), 15);
}

TEST_F(DialogGoldenTest, FindHex) {
  EXPECT_TRUE(dialog_test::SameDesktop(Open(IDD_FINDHEX), R"(








              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ·········································································
              ···················╔════════════════════════════════════════════════════════════════╗
              ···················║                                                                ║
              ···················║ Enter up to 8 groups of   2 hex characters each:               ║
              ···················║                                                                ║
              ···················║ (separated with spaces)                                        ║
              ···················║                                                                ║
              ···················║                                                                ║
              ···················║ Starting search address (hex):     00000000                    ║
              ···················║                                                                ║
              ···················║  Ending search address (hex):      00FFFFFF                    ║
              ···················║                                                                ║
                                 ║              ► Ok ◄     Cancel                                 ║
                                 ║                                                                ║
                                 ╚════════════════════════════════════════════════════════════════╝





)"));
  // Each field on its label's row; the focused byte field shows its cursor.
  EXPECT_EQ(CountAttr(RowOf("(separated with spaces)"), kCursor), 1);
  EXPECT_GT(CountAttr(RowOf("(separated with spaces)"), kField), 30);
  EXPECT_EQ(CountAttr(RowOf("Starting search address (hex):"), kField), 15);
  EXPECT_EQ(CountAttr(RowOf("Ending search address (hex):"), kField), 15);
}

}  // namespace
