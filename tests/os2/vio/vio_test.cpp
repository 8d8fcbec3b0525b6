// Advanced VIO presentation spaces drawn into a window.
#include <gtest/gtest.h>
#include <os2.h>

#include <string>

#include "tests/os2/pmwin/wm_harness.h"
#include "window.h"

namespace {

// Each test starts with a visible window and a 16-row, 73-column presentation space attached to
// it. The tests write through Vio calls or straight into the space's buffer, then read the result
// back from the composed desktop with At, so what they check is the picture and not the buffer.
class VioTest : public wmtest::WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    // A window of 10 x 4 cells whose top-left cell is (2, 3) of the 80 x 25 desktop.
    window_ = Make("w", HWND_DESKTOP, WS_VISIBLE, "Recorder", 16, 200 - 56, 80, 32);
    ASSERT_EQ(VioCreatePS(&hvps_, 16, 73, 0, 1, 0), NO_ERROR);
    ASSERT_EQ(VioAssociate(WinOpenWindowDC(window_), hvps_), NO_ERROR);
  }

  // The desktop cell at (col, row) of the window.
  screens::Cell At(int col, int row) {
    // The desktop is composed anew on every call, so a change made between two calls is seen. The
    // range is not checked: column 10 would already read the desktop to the right of the window.
    screens::CellGrid grid;
    os2::ComposeDesktop(&grid);
    return grid.at(2 + col, 3 + row);
  }

  // The characters of the window's first row.
  std::string FirstRow() {
    std::string text;
    for (int c = 0; c < 10; ++c) text += static_cast<char>(At(c, 0).ch);
    return text;
  }

  HWND window_ = 0;
  HVPS hvps_ = 0;
};

TEST_F(VioTest, TheBufferIsTheCellGridOfTheSpace) {
  PBYTE buf = nullptr;
  USHORT len = 0;
  ASSERT_EQ(VioGetBuf(&buf, &len, hvps_), NO_ERROR);
  EXPECT_EQ(len, 2336) << "16 x 73 cells of 2 bytes";
  PBYTE again = nullptr;
  VioGetBuf(&again, &len, hvps_);
  EXPECT_EQ(again, buf) << "the buffer stays where it is";
}

struct CreateRow {
  const char* name;
  SHORT depth, width, format, attrs;
  USHORT rc;
};

TEST_F(VioTest, CreateChecksItsArguments) {
  const CreateRow rows[] = {
      {"the viewer's space", 16, 73, 0, 1, NO_ERROR},
      {"no rows", 0, 73, 0, 1, ERROR_VIO_INVALID_PARMS},
      {"no columns", 16, 0, 0, 1, ERROR_VIO_INVALID_PARMS},
      {"four-byte cells", 16, 73, FORMAT_4BYTE, 3, ERROR_VIO_INVALID_PARMS},
      {"larger than 64 KB", 200, 200, 0, 1, ERROR_VIO_INVALID_PARMS},
  };
  for (const CreateRow& r : rows) {
    HVPS h = 0;
    EXPECT_EQ(VioCreatePS(&h, r.depth, r.width, r.format, r.attrs, 0), r.rc) << r.name;
    if (r.rc == NO_ERROR) VioDestroyPS(h);
  }
}

TEST_F(VioTest, WritesStayInvisibleUntilShown) {
  ASSERT_EQ(VioWrtCharStr("Hello", 5, 0, 0, hvps_), NO_ERROR);
  EXPECT_EQ(FirstRow(), "          ");
  ASSERT_EQ(VioShowPS(16, 73, 0, hvps_), NO_ERROR);
  EXPECT_EQ(FirstRow(), "Hello     ");
  PBYTE buf = nullptr;
  USHORT len = 0;
  VioGetBuf(&buf, &len, hvps_);
  buf[0] = 'J';
  EXPECT_EQ(FirstRow(), "Hello     ") << "a direct write too waits for VioShowPS";
  // Depth 1, width 1 and offset 0 show a single cell, which is enough to bring out the changed
  // letter.
  VioShowPS(1, 1, 0, hvps_);
  EXPECT_EQ(FirstRow(), "Jello     ");
}

TEST_F(VioTest, ShowingAPartLeavesTheRestAsItWas) {
  VioWrtCharStr("abcdefghij", 10, 0, 0, hvps_);
  VioShowPS(1, 3, 2, hvps_);  // cells 2 to 4 of row 0
  EXPECT_EQ(FirstRow(), "  cde     ");
}

TEST_F(VioTest, WritesContinueOnTheNextRowAndStopAtTheEnd) {
  std::string long_text(80, 'x');
  // Three characters fit in columns 70 to 72 of row 0, the next 73 fill row 1 and the last four
  // reach row 2.
  EXPECT_EQ(VioWrtCharStr(long_text.c_str(), 80, 0, 70, hvps_), NO_ERROR);
  VioShowPS(16, 73, 0, hvps_);
  EXPECT_EQ(At(0, 1).ch, 'x') << "the row wrapped";
  // Only one character fits in the last cell, and the cut is no error. A start one past the last
  // row or column is one.
  EXPECT_EQ(VioWrtCharStr(long_text.c_str(), 80, 15, 72, hvps_), NO_ERROR) << "cut at the end";
  EXPECT_EQ(VioWrtCharStr("x", 1, 16, 0, hvps_), ERROR_VIO_ROW);
  EXPECT_EQ(VioWrtCharStr("x", 1, 0, 73, hvps_), ERROR_VIO_COL);
}

TEST_F(VioTest, BrightBackgroundsInsteadOfBlinking) {
  PBYTE buf = nullptr;
  USHORT len = 0;
  VioGetBuf(&buf, &len, hvps_);
  buf[1] = 0xF0;
  VioShowPS(16, 73, 0, hvps_);
  EXPECT_EQ(At(0, 0).attr, 0x70) << "without the state, bit 7 would blink; it is dropped";
  VIOINTENSITY intensity = {6, 2, 1};
  ASSERT_EQ(VioSetState(&intensity, hvps_), NO_ERROR);
  // No VioShowPS comes between the state change and this check: the new state applies to cells
  // already shown.
  EXPECT_EQ(At(0, 0).attr, 0xF0) << "black on bright white";
  VIOINTENSITY palette = {6, 0, 1};
  EXPECT_EQ(VioSetState(&palette, hvps_), ERROR_VIO_INVALID_PARMS);
}

TEST_F(VioTest, TheOriginCellIsAtTheWindowsTopLeft) {
  VioWrtCharStr("0123456789", 10, 2, 0, hvps_);
  VioShowPS(16, 73, 0, hvps_);
  ASSERT_EQ(VioSetOrg(2, 3, hvps_), NO_ERROR);
  // The origin is row 2, column 3, so seven digits remain and space columns 10 to 12 fill the
  // window with blanks.
  EXPECT_EQ(FirstRow(), "3456789   ");
  EXPECT_EQ(VioSetOrg(16, 0, hvps_), ERROR_VIO_ROW);
}

TEST_F(VioTest, TheCursorShowsOnlyWhenVisibleAndFocused) {
  PBYTE buf = nullptr;
  USHORT len = 0;
  VioGetBuf(&buf, &len, hvps_);
  buf[1] = 0x1E;
  VioShowPS(16, 73, 0, hvps_);
  WinSetFocus(HWND_DESKTOP, window_);
  // Swapping 0x1E gives 0xE1, and dropping bit 7, as without the intensity state, gives 0x61.
  EXPECT_EQ(At(0, 0).attr, 0x61) << "a visible cursor swaps the colours of its cell";
  VIOCURSORINFO hidden = {6, 7, 0, 0xFFFF};
  ASSERT_EQ(VioSetCurType(&hidden, hvps_), NO_ERROR);
  EXPECT_EQ(At(0, 0).attr, 0x1E);
  EXPECT_EQ(VioSetCurPos(16, 0, hvps_), ERROR_VIO_ROW);
}

TEST_F(VioTest, TheCellSizeIsEightByEight) {
  // The call reports success for a height of 16, yet the size read back stays 8 by 8.
  EXPECT_EQ(VioSetDeviceCellSize(16, 8, hvps_), NO_ERROR);
  SHORT height = 0, width = 0;
  ASSERT_EQ(VioGetDeviceCellSize(&height, &width, hvps_), NO_ERROR);
  EXPECT_EQ(height, 8);
  EXPECT_EQ(width, 8);
}

TEST_F(VioTest, AssociatingWithZeroDetachesAndDestroyingEndsTheHandle) {
  VioWrtCharStr("Hello", 5, 0, 0, hvps_);
  VioShowPS(16, 73, 0, hvps_);
  // The order matters: detaching first proves that the space outlives its window link, and only
  // destroying it makes the handle invalid.
  ASSERT_EQ(VioAssociate(0, hvps_), NO_ERROR);
  EXPECT_EQ(FirstRow(), "          ") << "the window no longer shows the space";
  EXPECT_EQ(VioShowPS(16, 73, 0, hvps_), NO_ERROR) << "the space itself lives on";
  ASSERT_EQ(VioDestroyPS(hvps_), NO_ERROR);
  EXPECT_EQ(VioShowPS(16, 73, 0, hvps_), ERROR_VIO_INVALID_HANDLE);
  EXPECT_EQ(VioDestroyPS(hvps_), ERROR_VIO_INVALID_HANDLE);
  EXPECT_EQ(VioAssociate(0x00D0FFFF, 1234), ERROR_VIO_INVALID_HANDLE);
}

TEST_F(VioTest, TheDefaultProcedureOfAVioWindowAnswersZero) {
  EXPECT_EQ(WinDefAVioWindowProc(window_, WM_SIZE, MPFROM2SHORT(0, 0), MPFROM2SHORT(80, 32)),
            nullptr);
}

}  // namespace
