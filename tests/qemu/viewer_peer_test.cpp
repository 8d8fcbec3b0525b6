// The viewer itself (build/quandrel in tmux) over fake QEMUs: one that answers each pmemsave
// only after 400 ms, longer than the device window's refresh period: with the text screen
// at 0xB8000 in view, so that a fetch is outstanding nearly all the time, keys are still
// drawn at once; and a move onto the text screen with --marks, which shows its bytes at
// once and marks none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_peer.h"
#include "tests/e2e/viewer_session.h"

namespace {

using e2e::Viewer;
using qemu_test::FakeGuest;

// How long QEMU takes over each pmemsave, and the longest a key may take to be drawn
// meanwhile: a key is drawn within the 125 ms of a refresh, and a viewer that waits for
// QEMU's answers draws none for a minute or more.
constexpr int kPmemsaveMs = 400;
constexpr auto kKeyDrawnWithin = std::chrono::milliseconds(600);

// Starts the viewer with args over the peer and, once it shows its first page, types
// Ctrl+A B8000 Enter.
::testing::AssertionResult StartAndMoveToTheTextScreen(Viewer* viewer,
                                                       const qemu_test::FakePeer& peer,
                                                       const std::vector<std::string>& args) {
  if (!viewer->Start({.environment = {"KESTRIN=qemu:" + peer.path()}}, args)) {
    return ::testing::AssertionFailure() << viewer->tmux().error();
  }
  if (!viewer->WaitForPageAt(0)) {
    return ::testing::AssertionFailure() << e2e::ScreenText(viewer->tmux());
  }
  viewer->tmux().SendKeys({"C-a"});
  if (!viewer->tmux().WaitForText("Enter Starting Address in Hex:")) {
    return ::testing::AssertionFailure() << "no address dialog";
  }
  viewer->tmux().SendText("b8000");
  viewer->tmux().SendKeys({"Enter"});
  return ::testing::AssertionSuccess();
}

TEST(ViewerOverASlowQemu, KeysAreDrawnWhileAFetchOfTheDeviceWindowIsOutstanding) {
  qemu_test::FakeRamFile ram(1 << 20);  // this process, which serves the peer, maps it
  FakeGuest guest = {.mem_path = ram.path(), .ram_bytes = 1 << 20};
  std::atomic<bool> slow{false};
  std::atomic<int> slow_fetches{0};
  guest.pmemsave = [&](const nlohmann::json&) {
    if (slow) {
      ++slow_fetches;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPmemsaveMs));
    }
    return "\"return\": {}";
  };
  qemu_test::FakePeer peer(qemu_test::FakeQemu(guest));
  Viewer viewer;
  ASSERT_TRUE(StartAndMoveToTheTextScreen(&viewer, peer, {}));
  // The waits are long enough for a viewer that seldom draws, so that the time a key took
  // is what fails the test.
  auto page_at = [&](uint32_t address) {
    return viewer.tmux().WaitUntil(
        [&] {
          std::vector<e2e::PageRow> page = viewer.Page();
          return !page.empty() && page[0].address == e2e::AddressText(address);
        },
        60000);
  };
  ASSERT_TRUE(page_at(0xB8000)) << e2e::ScreenText(viewer.tmux());
  // From now on QEMU is slow.
  slow = true;
  ASSERT_TRUE(viewer.tmux().WaitUntil([&] { return slow_fetches > 0; }));

  auto slowest = std::chrono::steady_clock::duration::zero();
  for (uint32_t address = 0xB8001; address <= 0xB8003; ++address) {
    auto sent = std::chrono::steady_clock::now();
    viewer.tmux().SendKeys({"Right"});
    ASSERT_TRUE(page_at(address)) << e2e::ScreenText(viewer.tmux());
    slowest = std::max(slowest, std::chrono::steady_clock::now() - sent);
  }
  EXPECT_LT(slowest, kKeyDrawnWithin)
      << "the slowest key took "
      << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";
}

// The background of a marked byte as tmux-256color draws it: bright yellow.
constexpr int kMarkBackground = 11;

// With --marks, Ctrl+A B8000 from the first page shows the text screen's bytes at once,
// and none of them is marked: the first bytes after a move are no change.
TEST(ViewerOverAQemu, AMoveOntoTheTextScreenShowsItsBytesWithNoMark) {
  qemu_test::FakeRamFile ram(1 << 20);
  FakeGuest guest = {.mem_path = ram.path(), .ram_bytes = 1 << 20};
  // Every copy holds the same bytes.
  guest.pmemsave = [](const nlohmann::json& request) {
    qemu_test::WriteCopy(request, 0);
    return "\"return\": {}";
  };
  qemu_test::FakePeer peer(qemu_test::FakeQemu(guest));
  Viewer viewer;
  ASSERT_TRUE(StartAndMoveToTheTextScreen(&viewer, peer, {"--marks"}));
  std::vector<uint8_t> screen;
  for (uint64_t a = 0xB8000; a < 0xB8100; ++a) screen.push_back(qemu_test::CopyByte(a, 0));
  ASSERT_TRUE(viewer.WaitForPage(0xB8000, screen)) << e2e::ScreenText(viewer.tmux());
  // A mark lasts a second: had the bytes come as a change, they would still be marked.
  const std::vector<std::vector<e2e::StyledCell>> cells = viewer.tmux().StyledScreen();
  int marked = 0;
  for (const auto& row : cells) {
    marked += static_cast<int>(std::count_if(row.begin(), row.end(), [](const auto& cell) {
      return cell.bg == kMarkBackground;
    }));
  }
  EXPECT_EQ(marked, 0) << e2e::ScreenText(viewer.tmux());
}

}  // namespace
