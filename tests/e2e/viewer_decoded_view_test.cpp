// Ctrl+D in a real terminal over the simulated PC: after Ctrl+G the GDT shows decoded, one
// row per descriptor, with "GDT decoded" in the title; Ctrl+D again shows the hex page.
#include <gtest/gtest.h>

#include "viewer_session.h"

namespace {

using e2e::ScreenText;
using e2e::Viewer;

TEST(DecodedViewOverTheSimulatedPc, CtrlGThenCtrlDDecodesTheGdtAndCtrlDShowsHexAgain) {
  Viewer viewer;
  ASSERT_TRUE(viewer.Start({.environment = {"KESTRIN=sim"}})) << viewer.tmux().error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));
  viewer.tmux().SendKeys({"C-g"});
  ASSERT_TRUE(viewer.WaitForPageAt(0x110000)) << ScreenText(viewer.tmux());
  viewer.tmux().SendKeys({"C-d"});
  EXPECT_TRUE(viewer.tmux().WaitForText("GDT decoded")) << ScreenText(viewer.tmux());
  // The kernel's code segment (selector 0018) and the LDT's descriptor (0048).
  EXPECT_TRUE(viewer.tmux().WaitForText("00110018\u2502" "0018 code16 x/r    base 00100000"))
      << ScreenText(viewer.tmux());
  EXPECT_TRUE(viewer.tmux().WaitForText("0048 ldt           base 00111100 lim 0000003F"))
      << ScreenText(viewer.tmux());
  viewer.tmux().SendKeys({"C-d"});
  EXPECT_TRUE(viewer.WaitForPageAt(0x110000)) << ScreenText(viewer.tmux());
  EXPECT_TRUE(viewer.WaitForTextGone("GDT decoded")) << ScreenText(viewer.tmux());
}

}  // namespace
