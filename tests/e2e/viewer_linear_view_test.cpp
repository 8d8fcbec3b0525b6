// The keys of the linear view in a real terminal: Ctrl+L, Ctrl+U and Ctrl+W reach the
// program through the terminal's raw mode (the line discipline would take ^U and ^W) and
// flash the refusal over a file without processor state; over the simulated PC, Ctrl+L
// shows CPU 0's linear space with paging off (the title says so, the bytes are the same)
// and back, Ctrl+U names the one CPU and Ctrl+W shows the walk of paging off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_test_data.h"
#include "viewer_session.h"

namespace {

using e2e::ScreenText;
using e2e::Viewer;

constexpr char kNoState[] = "No processor state.";

// The viewer over the test image (file: without --cr3), its first page shown.
class KeysOverAFile : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer_.Start()) << viewer_.tmux().error();
    ASSERT_TRUE(viewer_.WaitForPage(0, e2e::ImageBytes(0, 256)));
  }
  Viewer viewer_;
};

TEST_P(KeysOverAFile, FlashNoProcessorStateAndLeaveThePage) {
  viewer_.tmux().SendKeys({GetParam()});
  ASSERT_TRUE(viewer_.WaitForFlash(kNoState)) << ScreenText(viewer_.tmux());
  EXPECT_TRUE(viewer_.WaitForPage(0, e2e::ImageBytes(0, 256)));
  EXPECT_EQ(ScreenText(viewer_.tmux()).find("CPU number"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysOverAFile, ::testing::Values("C-l", "C-u", "C-w"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           return std::string("Ctrl") + static_cast<char>(row.param[2] - 32);
                         });

// The viewer over the simulated PC. Its processor state is the driver's: a driver that
// gives the simulated PC none (ERROR_BAD_COMMAND to the CPU count) makes Ctrl+U flash the
// refusal, and the tests that need the state are skipped with a line saying so.
class SimulatedPcLinearView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer_.Start({.environment = {"KESTRIN=sim"}})) << viewer_.tmux().error();
    ASSERT_TRUE(viewer_.WaitForPageAt(0));
    viewer_.tmux().SendKeys({"C-u"});
    ASSERT_TRUE(viewer_.tmux().WaitUntil([&] { return Shows("CPU number") || Shows(kNoState); }));
    if (Shows(kNoState)) GTEST_SKIP() << "this build's driver gives the simulated PC no CPU";
    viewer_.tmux().SendKeys({"Escape"});
    ASSERT_TRUE(viewer_.WaitForTextGone("CPU number"));
  }
  // True when the screen shows text.
  bool Shows(const std::string& text) const {
    return ScreenText(viewer_.tmux()).find(text) != std::string::npos;
  }
  // The hex of the page's rows as they stand.
  std::vector<std::string> PageHex() const {
    std::vector<std::string> hex;
    for (const e2e::PageRow& row : viewer_.Page()) hex.push_back(row.hex);
    return hex;
  }
  Viewer viewer_;
};

TEST_F(SimulatedPcLinearView, CtrlLShowsPagingOffWithTheSameBytesAndBack) {
  const std::vector<std::string> physical = PageHex();
  ASSERT_EQ(physical.size(), 16u);
  viewer_.tmux().SendKeys({"C-l"});
  ASSERT_TRUE(viewer_.tmux().WaitUntil([&] { return Shows("Quandrel - CPU 0 linear paging off"); }))
      << ScreenText(viewer_.tmux());
  EXPECT_TRUE(viewer_.WaitForPageAt(0));
  EXPECT_EQ(PageHex(), physical) << "the interrupt vectors at linear 0 are physical 0's";
  viewer_.tmux().SendKeys({"C-l"});
  EXPECT_TRUE(viewer_.WaitForTextGone("linear paging off"));
  EXPECT_TRUE(Shows("Quandrel"));
  EXPECT_TRUE(viewer_.WaitForPageAt(0));
}

TEST_F(SimulatedPcLinearView, CtrlUNamesTheOneCpu) {
  viewer_.tmux().SendKeys({"C-u"});
  EXPECT_TRUE(viewer_.tmux().WaitUntil([&] { return Shows("CPU number (0 to 0):"); }))
      << ScreenText(viewer_.tmux());
  viewer_.tmux().SendKeys({"BSpace", "1", "Enter"});
  EXPECT_TRUE(viewer_.WaitForFlash("CPU is out of range."));
}

TEST_F(SimulatedPcLinearView, CtrlWShowsTheWalkOfPagingOff) {
  viewer_.tmux().SendKeys({"C-w"});
  EXPECT_TRUE(viewer_.tmux().WaitUntil([&] { return Shows("Paging off"); }))
      << ScreenText(viewer_.tmux());
  EXPECT_TRUE(Shows("Linear 00000000"));
  viewer_.tmux().SendKeys({"Escape"});
  EXPECT_TRUE(viewer_.WaitForTextGone("Paging off"));
}

}  // namespace
