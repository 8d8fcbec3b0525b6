// F6 and F4 in a real terminal: the viewer over the test image against a copy of it
// (--against=file:) that differs at two bytes. F6 lands on each in turn and then flashes
// "No difference found."; F4's box counts the two bytes in their two pages.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "viewer_session.h"

namespace {

using e2e::TmuxSession;
using e2e::Viewer;

// The bytes at which the reference differs from the test image.
constexpr uint32_t kChangedAt[] = {0x3456, 0x7000};

TEST(DifferencesInTmux, F6VisitsEachDifferenceThenNoneIsLeftAndF4CountsThem) {
  Viewer viewer;
  TmuxSession& tmux = viewer.tmux();
  std::vector<uint8_t> reference = e2e::TestImage();
  for (uint32_t at : kChangedAt) reference[at] ^= 0x5A;
  const std::string referencePath = tmux.dir() + "/reference.img";
  std::ofstream(referencePath, std::ios::binary)
      .write(reinterpret_cast<const char*>(reference.data()), std::streamsize(reference.size()));
  ASSERT_TRUE(viewer.Start({}, {"--against=file:" + referencePath})) << tmux.error();
  ASSERT_TRUE(viewer.WaitForPageAt(0));

  for (uint32_t at : kChangedAt) {
    tmux.SendKeys({"F6"});
    ASSERT_TRUE(viewer.WaitForPage(at, e2e::ImageBytes(at, 256))) << e2e::ScreenText(tmux);
  }
  tmux.SendKeys({"F6"});
  EXPECT_TRUE(viewer.WaitForFlash("No difference found.")) << e2e::ScreenText(tmux);
  EXPECT_TRUE(viewer.ShowsPage(kChangedAt[1], e2e::ImageBytes(kChangedAt[1], 256)));

  tmux.SendKeys({"F4"});
  for (const std::string& line : std::vector<std::string>{
           "Differing bytes: 2", "Differing 4 KB pages: 2",
           "First: " + e2e::AddressText(kChangedAt[0]),
           "Last: " + e2e::AddressText(kChangedAt[1])}) {
    EXPECT_TRUE(tmux.WaitUntil([&] { return e2e::Find(tmux.ScreenLines(), line).found(); }))
        << line << "\n" << e2e::ScreenText(tmux);
  }
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(viewer.WaitForTextGone("Differing bytes")) << e2e::ScreenText(tmux);
}

}  // namespace
