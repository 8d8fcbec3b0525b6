// The viewer itself (build/quandrel in tmux) watching a real QEMU guest of our own
// (guest/guest.asm) through KESTRIN=qemu:SOCKET: the page against QEMU's own view of the
// same addresses (monitor "xp" on the test's second QMP socket), the guest's text
// screen, the descriptor-table jumps, the counter, QEMU quitting and a new guest, and F5
// while the guest runs, after which a word the guest writes is drawn as a difference and F6
// finds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "guest_machine.h"
#include "tests/e2e/terminal_test_data.h"
#include "tests/e2e/viewer_session.h"

namespace {

using namespace qemu_test;
using e2e::Viewer;

class ViewerOverQemu : public ::testing::Test {
 protected:
  void SetUp() override {
    Boot();
    ASSERT_TRUE(viewer_.Start({.environment = {"KESTRIN=qemu:" + guest_->driver_socket(),
                                               "QUANDREL_SNAPSHOTS=" + dir_.path() + "/snaps"}}))
        << viewer_.tmux().error();
    ASSERT_TRUE(viewer_.WaitForPageAt(0)) << Screen();
  }

  // Starts a guest in the test's directory and waits until it counts.
  void Boot() {
    guest_ = std::make_unique<GuestMachine>(dir_.path());
    std::string why;
    ASSERT_TRUE(guest_->WaitReady(&why)) << why;
  }

  // Moves the view to address through the address dialog, as a user does.
  void GoTo(uint32_t address) {
    viewer_.tmux().SendKeys({"C-a"});
    ASSERT_TRUE(viewer_.tmux().WaitForText("Enter Starting Address in Hex:"));
    char text[16];
    std::snprintf(text, sizeof text, "%x", address);
    viewer_.tmux().SendText(text);
    viewer_.tmux().SendKeys({"Enter"});
    ASSERT_TRUE(viewer_.WaitForPageAt(address)) << Screen();
  }

  // Waits until the page starts at address and its first rows show what QEMU reads there.
  bool WaitForQemusView(uint32_t address, int rows = 16) {
    return viewer_.tmux().WaitUntil(
        [&] { return viewer_.ShowsPage(address, guest_->Xp(address, 16 * rows)); });
  }

  // The hex column of the page's first row.
  std::string FirstRowHex() {
    std::vector<e2e::PageRow> page = viewer_.Page();
    return page.empty() ? "" : page[0].hex;
  }

  // Waits until the first row's bytes differ from what they were, twice.
  bool WaitForTheFirstRowToChangeTwice() {
    for (int i = 0; i < 2; ++i) {
      std::string before = FirstRowHex();
      if (!viewer_.tmux().WaitUntil([&] { return FirstRowHex() != before; })) return false;
    }
    return true;
  }

  // The screen, for failure messages.
  std::string Screen() { return e2e::ScreenText(viewer_.tmux()); }

  TempDir dir_;
  std::unique_ptr<GuestMachine> guest_;
  Viewer viewer_;
};

TEST_F(ViewerOverQemu, ThePageEqualsQemusOwnViewOfTheSameAddresses) {
  EXPECT_TRUE(WaitForQemusView(0)) << Screen();
  for (uint32_t address : {kLowTextAt, kHighTextAt}) {
    GoTo(address);
    EXPECT_TRUE(WaitForQemusView(address)) << std::hex << address << "\n" << Screen();
  }
}

TEST_F(ViewerOverQemu, TheTextScreenAt0xB8000ShowsTheGuestsScreen) {
  GoTo(kScreenAt);
  // The first screen row, 80 cells of character and attribute, is ten rows of the page.
  EXPECT_TRUE(WaitForQemusView(kScreenAt, 10)) << Screen();
  std::vector<e2e::PageRow> page = viewer_.Page();
  ASSERT_EQ(page.size(), 16u);
  std::string letters;
  for (int r = 0; r < 3; ++r) {  // 8 characters a row
    std::vector<std::string> cells = e2e::Utf8Chars(page[r].chars);
    for (size_t i = 0; i < cells.size(); i += 2) letters += cells[i];
  }
  EXPECT_EQ(letters.substr(0, sizeof kScreenText - 1), kScreenText);
}

TEST_F(ViewerOverQemu, CtrlGAndCtrlILandOnTheGuestsTables) {
  struct Jump {
    const char* key;
    uint32_t table;
  };
  for (const Jump& jump : {Jump{"C-g", kGdtPhysical}, Jump{"C-i", kIdtPhysical}}) {
    viewer_.tmux().SendKeys({jump.key});
    EXPECT_TRUE(viewer_.WaitForPageAt(jump.table)) << jump.key << "\n" << Screen();
    EXPECT_TRUE(WaitForQemusView(jump.table)) << jump.key << "\n" << Screen();
  }
}

TEST_F(ViewerOverQemu, TheCounterIsSeenChanging) {
  GoTo(kCounterAt);
  EXPECT_TRUE(WaitForTheFirstRowToChangeTwice()) << Screen();
}

TEST_F(ViewerOverQemu, QemuQuittingAndANewGuestAreFollowed) {
  GoTo(kCounterAt);
  ASSERT_TRUE(WaitForTheFirstRowToChangeTwice()) << Screen();
  guest_->Quit();
  guest_.reset();
  // Without QEMU the viewer still answers: the About box opens and closes.
  viewer_.tmux().SendKeys({"F1"});
  EXPECT_TRUE(viewer_.tmux().WaitForText("Q U A N D R E L")) << Screen();
  viewer_.tmux().SendKeys({"Enter"});
  EXPECT_TRUE(viewer_.WaitForTextGone("Q U A N D R E L")) << Screen();
  // A new guest on the same socket, with a new RAM file at the same path.
  std::filesystem::remove(dir_.path() + "/ram");
  Boot();
  EXPECT_TRUE(WaitForTheFirstRowToChangeTwice()) << Screen();
  GoTo(kLowTextAt);
  EXPECT_TRUE(WaitForQemusView(kLowTextAt)) << Screen();
}

TEST_F(ViewerOverQemu, F5SavesTheRunningGuestAndAWordItWritesAfterIsDrawnAsADifferenceF6FindsIt) {
  constexpr uint32_t kMarkerAt = 0x00400000;
  GoTo(kCounterAt);
  const std::string recording = viewer_.tmux().dir() + "/output";
  viewer_.tmux().RecordOutput(recording);
  viewer_.tmux().SendKeys({"F5"});
  ASSERT_TRUE(viewer_.tmux().WaitUntil([&] {
    const std::string text = Screen();
    const size_t at = text.find(" - against ");
    return at != std::string::npos && text.size() > at + 19 && text[at + 13] == ':' &&
           text[at + 16] == ':';
  })) << Screen();
  viewer_.tmux().RecordOutput("");
  std::ifstream in(recording, std::ios::binary);
  const std::string written(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(written.find("Saving..."), std::string::npos) << "the status box showed the save";
  EXPECT_TRUE(WaitForTheFirstRowToChangeTwice()) << "the guest runs again\n" << Screen();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() + "/snaps")) {
    files.push_back(entry.path());
  }
  EXPECT_EQ(files.size(), 1u);

  // A word the guest holds after the snapshot: its four bytes differ, red on the page.
  std::string why;
  ASSERT_TRUE(guest_->WriteRamWord(kMarkerAt, 0x4B52414D, &why)) << why;
  ASSERT_TRUE(guest_->WaitWord(kMarkerAt, 0x4B52414D, &why)) << why;
  GoTo(kMarkerAt);
  const e2e::CellPos at = e2e::Find(viewer_.tmux().ScreenLines(), "00400000│");
  ASSERT_TRUE(at.found()) << Screen();
  auto glyph = [&](int p) {
    return viewer_.tmux().StyledScreen().at(static_cast<size_t>(at.row)).at(
        static_cast<size_t>(at.col + 57 + p));
  };
  EXPECT_TRUE(viewer_.tmux().WaitUntil([&] {
    for (int p = 0; p < 4; ++p) {
      const e2e::StyledCell cell = glyph(p);
      if (cell.fg != 7 || cell.bg != 1) return false;
    }
    return true;
  })) << Screen();
  EXPECT_EQ(glyph(4).bg, 15) << "the byte after the word is as the snapshot holds it";

  // F6 from just below it lands on the word's first byte: nothing between differs.
  GoTo(kMarkerAt - 0x100);
  viewer_.tmux().SendKeys({"F6"});
  EXPECT_TRUE(viewer_.WaitForPageAt(kMarkerAt)) << Screen();
}

}  // namespace
