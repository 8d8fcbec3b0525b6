// A desktop that changes size, as a terminal does when it is resized: the top-level
// windows move inward so that they stay on it, and one larger than the desktop keeps its
// top-left corner (title bar and system menu) on it.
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
    screen_->Close(now);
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

}  // namespace
