// The searches as people type them, in a real terminal over the test image: a hex value
// typed whole finds its bytes in the order typed, a 0x number finds them lowest byte
// first, and Ctrl+R and Ctrl+P go back to the matches below the view.
#include <gtest/gtest.h>

#include <string>

#include "terminal_test_data.h"
#include "viewer_session.h"

namespace {

using e2e::ScreenText;
using e2e::Viewer;

// Where the test puts the bytes of 0xDEADBEEF into the image: in the order written, and
// twice in the processor's order, lowest byte first.
constexpr uint32_t kWrittenAt = 0x40000;
constexpr uint32_t kNumberAt[] = {0x48000, 0x50000};

TEST(TypedSearchInATerminal, AValueTypedWholeAndA0xNumberFindTheirBytesAndCtrlRGoesBack) {
  Viewer viewer;
  ASSERT_TRUE(viewer.Start()) << viewer.tmux().error();
  ASSERT_TRUE(viewer.WaitForPage(0, e2e::ImageBytes(0, 256)));
  e2e::PatchFile(viewer.image(), kWrittenAt, "\xDE\xAD\xBE\xEF");
  for (uint32_t at : kNumberAt) e2e::PatchFile(viewer.image(), at, "\xEF\xBE\xAD\xDE");
  viewer.tmux().SendKeys({"C-h"});
  ASSERT_TRUE(viewer.tmux().WaitForText("Enter up to 8 groups of"));
  viewer.tmux().SendText("DEADBEEF");
  viewer.tmux().SendKeys({"Enter"});
  EXPECT_TRUE(viewer.WaitForPageAt(kWrittenAt)) << ScreenText(viewer.tmux());
  viewer.tmux().SendKeys({"C-h"});
  ASSERT_TRUE(viewer.tmux().WaitForText("de ad be ef")) << "the field shows the bytes";
  viewer.tmux().SendKeys({"BSpace"});
  viewer.tmux().SendText("0xDEADBEEF");
  viewer.tmux().SendKeys({"Enter"});
  EXPECT_TRUE(viewer.WaitForPageAt(kNumberAt[0])) << ScreenText(viewer.tmux());
  viewer.tmux().SendKeys({"C-x"});
  EXPECT_TRUE(viewer.WaitForPageAt(kNumberAt[1])) << ScreenText(viewer.tmux());
  viewer.tmux().SendKeys({"C-r"});
  EXPECT_TRUE(viewer.WaitForPageAt(kNumberAt[0])) << ScreenText(viewer.tmux());
  viewer.tmux().SendKeys({"C-r"});
  EXPECT_TRUE(viewer.WaitForFlash("Data not found.")) << ScreenText(viewer.tmux());
}

TEST(TypedSearchInATerminal, CtrlPGoesBackToTheTextBelowTheView) {
  Viewer viewer;
  ASSERT_TRUE(viewer.Start()) << viewer.tmux().error();
  ASSERT_TRUE(viewer.WaitForPage(0, e2e::ImageBytes(0, 256)));
  viewer.tmux().SendKeys({"C-t"});
  ASSERT_TRUE(viewer.tmux().WaitForText("Enter text to search for:"));
  viewer.tmux().SendText("(?i)NEEDLE");
  viewer.tmux().SendKeys({"Enter"});
  EXPECT_TRUE(viewer.WaitForPageAt(e2e::kNeedleAt[0])) << ScreenText(viewer.tmux());
  viewer.tmux().SendKeys({"C-n"});
  EXPECT_TRUE(viewer.WaitForPageAt(e2e::kNeedleAt[1])) << ScreenText(viewer.tmux());
  viewer.tmux().SendKeys({"C-p"});
  EXPECT_TRUE(viewer.WaitForPageAt(e2e::kNeedleAt[0])) << ScreenText(viewer.tmux());
}

}  // namespace
