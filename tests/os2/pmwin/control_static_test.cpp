// Statics and cell pictures: where text goes in a static, bars, the icon, and the dots
// of a picture scaled into cells.
#include <gtest/gtest.h>
#include <os2.h>

#include <string>
#include <vector>

#include "os2/pmwin/cell_picture.h"
#include "os2/pmwin/window.h"
#include "tests/os2/pmwin/dialog_test_desktop.h"

namespace {

TEST(PictureDotsTest, EachPixelOfACellsWorthIsItsBrailleDot) {
  // A 2 x 4 picture in one cell: dots 1-3 down the left, 4-6 down the right, 7 and 8 below.
  const uint8_t kBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 2; ++x) {
      auto dots = os2::PictureDots([&](int px, int py) { return px == x && py == y; }, 2, 4, 1, 1);
      EXPECT_EQ(dots, std::vector<uint8_t>{kBits[y][x]}) << x << ", " << y;
    }
  }
}

TEST(PictureDotsTest, ADotIsSetWhenHalfItsBlockIsInk) {
  struct Row {
    const char* name;
    std::vector<std::string> picture;  // 4 x 8 pixels onto one cell: 2 x 2 per dot
    uint8_t dots;
  } rows[] = {
      {"half of the top-left block", {"#...", "#...", "....", "....", "....", "....", "....", "...."},
       0x01},
      {"a quarter is not enough", {"#...", "....", "....", "....", "....", "....", "....", "...."},
       0x00},
      {"the bottom-right block full", {"....", "....", "....", "....", "....", "....", "..##", "..##"},
       0x80},
  };
  for (const Row& row : rows) {
    auto dots = os2::PictureDots([&](int x, int y) { return row.picture[y][x] == '#'; }, 4, 8,
                                 1, 1);
    EXPECT_EQ(dots, std::vector<uint8_t>{row.dots}) << row.name;
  }
}

MRESULT EXPENTRY PlainProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Statics on a window whose lower-left corner lies on a cell boundary, 20 x 10 cells.
class StaticTest : public dialog_test::DesktopTest {
 protected:
  StaticTest() : DesktopTest(40, 16) {}

  void SetUp() override {
    DesktopTest::SetUp();
    WinRegisterClass(hab_, "Plain", PlainProc, 0, 0);
    parent_ = WinCreateWindow(HWND_DESKTOP, "Plain", "", WS_VISIBLE, 0, 0, 160, 80, 0, HWND_TOP,
                              1, nullptr, nullptr);
  }

  // The desktop's rows from 6 (the parent's top row) on, without trailing blanks or
  // blank rows at the bottom.
  std::string Rows() {
    screens::CellGrid grid;
    os2::ComposeDesktop(&grid);
    std::vector<std::string> lines = dialog_test::TrimmedLines(dialog_test::FakeScreen::Text(grid));
    std::string out;
    for (size_t row = 6; row < lines.size(); ++row) out += lines[row] + "\n";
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
