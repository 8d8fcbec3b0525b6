// A desktop that changes size, as a terminal does when it is resized: the top-level
// windows move inward so that they stay on it, and one larger than the desktop keeps its
// top-left corner (title bar and system menu) on it. A top-level window placed partly off
// the desktop is moved on in the same way.
#include <gtest/gtest.h>
#include <os2.h>

#include "window.h"
#include "program_like.h"
#include "test_resources.h"
#include "wm_harness.h"

namespace {

using wmtest::Program;

class DesktopResizeTest : public wmtest::WmTest {
 protected:
  void SetUp() override {
    Start(100, 32);
    os2::RegisterResources(wmtest::kModule, &wmtest::Resources());
    wmtest::StartLikeTheProgram(hab_);
  }

  // Resizes the desktop to cols x rows cells and handles the change.
  void ResizeTo(int cols, int rows) {
    uint64_t now = clock_.NowMs();
    screen_->Resize(now, cols, rows);
    screen_->Close(now + 1);  // a close request goes ahead of input that waits
    Run();
  }
};

struct ResizeRow {
  const char* name;
  int cols, rows;
  LONG left, bottom;  // where the 608 x 160 frame is afterwards
};

TEST_F(DesktopResizeTest, TopLevelWindowsStayOnTheDesktop) {
  RECTL start = os2::DesktopRectOf(Program().frame);
  ASSERT_EQ(start.xLeft, 100);
  ASSERT_EQ(start.yBottom, 56);
  const ResizeRow rows[] = {
      {"smaller, the frame still fits: moved inward", 80, 24, 32, 32},
      {"smaller than the frame: its top-left corner stays on", 50, 12, 0, -64},
      {"larger again: moved up onto the desktop", 100, 32, 0, 0},
      {"larger: a frame on the desktop stays where it is", 120, 40, 0, 0},
  };
  for (const ResizeRow& row : rows) {
    ResizeTo(row.cols, row.rows);
    RECTL r = os2::DesktopRectOf(Program().frame);
    EXPECT_EQ(r.xLeft, row.left) << row.name;
    EXPECT_EQ(r.yBottom, row.bottom) << row.name;
    EXPECT_EQ(r.xRight - r.xLeft, 608) << row.name << ": the size does not change";
    EXPECT_EQ(r.yTop - r.yBottom, 160) << row.name << ": the size does not change";
  }
}

struct PlacementRow {
  const char* name;
  SHORT x, y, cx, cy;  // asked of WinSetWindowPos on the 800 x 256 desktop
  LONG left, bottom;   // where the frame is afterwards
};

TEST_F(DesktopResizeTest, TopLevelWindowsArePlacedOnTheDesktop) {
  const PlacementRow rows[] = {
      {"on the desktop: where it was asked", 10, 20, 608, 160, 10, 20},
      {"off the left edge", -50, 40, 608, 160, 0, 40},
      {"off the right edge", 300, 40, 608, 160, 192, 40},
      {"below the bottom", 10, -30, 608, 160, 10, 0},
      {"above the top", 10, 200, 608, 160, 10, 96},
      {"larger than the desktop: its top-left corner on it", -92, -22, 984, 300, 0, -44},
  };
  for (const PlacementRow& row : rows) {
    WinSetWindowPos(Program().frame, 0, row.x, row.y, row.cx, row.cy, SWP_MOVE | SWP_SIZE);
    RECTL r = os2::DesktopRectOf(Program().frame);
    EXPECT_EQ(r.xLeft, row.left) << row.name;
    EXPECT_EQ(r.yBottom, row.bottom) << row.name;
    EXPECT_EQ(r.xRight - r.xLeft, row.cx) << row.name << ": the size is as asked";
    EXPECT_EQ(r.yTop - r.yBottom, row.cy) << row.name << ": the size is as asked";
  }
  // A window inside another is placed where it is asked, on the desktop or not.
  WinSetWindowPos(Program().client, 0, -16, -8, 0, 0, SWP_MOVE);
  EXPECT_EQ(os2::FindWindow(Program().client)->x, -16);
  EXPECT_EQ(os2::FindWindow(Program().client)->y, -8);
}

}  // namespace
