// Ctrl+K and Ctrl+E in a real terminal: over the simulated PC they reach the program and
// land on its running task's TSS (TR 0x50, at 0x111000) and its LDT (LDTR 0x48, at
// 0x111100); over a file without processor state each flashes "No such table." and leaves
// the page where it was.
#include <gtest/gtest.h>

#include <string>

#include "terminal_test_data.h"
#include "viewer_session.h"

namespace {

using e2e::ScreenText;
using e2e::Viewer;

TEST(SystemTablesOverTheSimulatedPc, CtrlKAndCtrlELandOnTheTssAndTheLdt) {
  Viewer viewer;
  ASSERT_TRUE(viewer.Start({.environment = {"KESTRIN=sim"}})) << viewer.tmux().error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  viewer.tmux().SendKeys({"C-k"});
  EXPECT_TRUE(viewer.WaitForPageAt(0x111000)) << ScreenText(viewer.tmux());
  viewer.tmux().SendKeys({"C-e"});
  EXPECT_TRUE(viewer.WaitForPageAt(0x111100)) << ScreenText(viewer.tmux());
}

// The viewer over the test image (file: without --cr3), its first page shown.
class SystemTablesOverAFile : public ::testing::TestWithParam<const char*> {};

TEST_P(SystemTablesOverAFile, FlashNoSuchTableAndLeaveThePage) {
  Viewer viewer;
  ASSERT_TRUE(viewer.Start()) << viewer.tmux().error();
  ASSERT_TRUE(viewer.WaitForPage(0, e2e::ImageBytes(0, 256)));
  viewer.tmux().SendKeys({GetParam()});
  ASSERT_TRUE(viewer.WaitForFlash("No such table.")) << ScreenText(viewer.tmux());
  EXPECT_TRUE(viewer.WaitForPage(0, e2e::ImageBytes(0, 256)));
}

INSTANTIATE_TEST_SUITE_P(Keys, SystemTablesOverAFile, ::testing::Values("C-k", "C-e"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           return std::string("Ctrl") + static_cast<char>(row.param[2] - 32);
                         });

}  // namespace
