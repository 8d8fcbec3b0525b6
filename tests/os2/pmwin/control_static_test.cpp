// Statics: where text goes, bars, and the icon.
#include <gtest/gtest.h>
#include <os2.h>

#include <sstream>
#include <string>

#include "window.h"
#include "tests/os2/pmwin/dialog_test_desktop.h"

namespace {

MRESULT EXPENTRY PlainProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Statics on a window whose lower-left corner lies on a cell boundary, 20 x 10 cells.
class StaticTest : public dialog_test::DialogTest {
 protected:
  void SetUp() override {
    Start(40, 16);
    WinRegisterClass(hab_, "Plain", PlainProc, 0, 0);
    parent_ = WinCreateWindow(HWND_DESKTOP, "Plain", "", WS_VISIBLE, 0, 0, 160, 80, 0, HWND_TOP,
                              1, nullptr, nullptr);
  }

  // The desktop's rows from 6 (the parent's top row) on, without trailing blanks or
  // blank rows at the bottom.
  std::string Rows() {
    screens::CellGrid grid;
    os2::ComposeDesktop(&grid);
    std::istringstream text(screens::GridText(grid));
    std::string out, line;
    for (int row = 0; std::getline(text, line); ++row) {
      line.erase(line.find_last_not_of(' ') + 1);
      if (row >= 6) out += line + "\n";
    }
    while (out.ends_with("\n\n")) out.pop_back();
    return out;
  }

  void Static(const char* text, ULONG style, SHORT x, SHORT y, SHORT cx, SHORT cy) {
    WinCreateWindow(parent_, WC_STATIC, text, style | WS_VISIBLE, x, y, cx, cy, parent_,
                    HWND_BOTTOM, 0xFFFF, nullptr, nullptr);
  }

  HWND parent_ = 0;
};

TEST_F(StaticTest, TextAlignment) {
  Static("left", SS_TEXT | DT_LEFT, 0, 72, 80, 8);
  Static("centre", SS_TEXT | DT_CENTER, 0, 64, 80, 8);
  Static("middle", SS_TEXT | DT_VCENTER, 0, 24, 80, 24);       // three rows: the middle one
  Static("upper", SS_TEXT | DT_VCENTER, 80, 32, 80, 16);       // two rows: the upper one
  Static("two words", SS_TEXT | DT_WORDBREAK, 80, 0, 40, 24);  // wrapped in 5 columns
  EXPECT_EQ(Rows(), R"(left
  centre


          upper
middle

          two
          words
)");
}

TEST_F(StaticTest, TopAlignedTextStartsOnTheFirstWholeRow) {
  Static("under", SS_TEXT | DT_WORDBREAK, 0, 40, 80, 36);  // top edge at 76: mid-cell
  Static("-", SS_FGNDRECT, 0, 78, 80, 2);                   // a rule just above that
  Static("full", SS_FGNDRECT, 96, 40, 16, 16);              // two cells high: a block
  EXPECT_EQ(Rows(), R"(──────────
under

            ██
            ██
)");
}

TEST_F(StaticTest, IconShowsThePointerResourceAsPictureCells) {
  WinCreateWindow(parent_, WC_STATIC, "#101", SS_ICON | WS_VISIBLE, 0, 64, 16, 16, parent_,
                  HWND_BOTTOM, 0xFFFF, nullptr, nullptr);
  WinCreateWindow(parent_, WC_STATIC, "#999", SS_ICON | WS_VISIBLE, 40, 64, 16, 16, parent_,
                  HWND_BOTTOM, 0xFFFF, nullptr, nullptr);
  screens::CellGrid grid;
  os2::ComposeDesktop(&grid);
  EXPECT_NE(grid.at(0, 6).pict, 0) << "the program's icon";
  EXPECT_NE(grid.at(1, 7).pict, 0);
  EXPECT_EQ(grid.at(5, 6).pict, 0) << "no such icon: nothing drawn";
}

}  // namespace
