// Storms of keys sent at once to the viewer in a real terminal: refused steps that queue
// up behind a refusal's one-second flash, a signal that arrives behind them, steps that
// meet no refusal, and a dialog typed into right after a refusal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "viewer_session.h"

namespace {

using e2e::ImageBytes;
using e2e::Viewer;
using Clock = std::chrono::steady_clock;

constexpr char kOutOfRange[] = "Address is out of range.";

// Milliseconds since start.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The viewer over the test image, its first page shown.
class ViewerKeyStorm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer_.Start()) << viewer_.tmux().error();
    ASSERT_TRUE(viewer_.WaitForPage(0, ImageBytes(0, 256)));
  }

  Viewer viewer_;
};

// Thirty refused steps at the first address: the same key, which the refusals fold, and
// two keys by turns, which nothing folds. Either way the signal goes ahead of the keys
// still queued, and the viewer ends once the flash on the screen is over (a second at
// most), not after thirty flashes.
TEST(ViewerKeyStormSignal, EndsTheViewerWithinTheFlashThatShows) {
  const struct {
    const char* name;
    std::vector<std::string> keys;
  } kStorms[] = {
      {"30 Up", std::vector<std::string>(30, "Up")},
      {"Up and Left by turns", [] {
         std::vector<std::string> keys;
         for (int i = 0; i < 15; ++i) keys.insert(keys.end(), {"Up", "Left"});
         return keys;
       }()},
  };
  for (const auto& storm : kStorms) {
    Viewer viewer;
    ASSERT_TRUE(viewer.Start()) << viewer.tmux().error();
    ASSERT_TRUE(viewer.WaitForPage(0, ImageBytes(0, 256))) << storm.name;
    viewer.tmux().SendKeys(storm.keys);
    ASSERT_TRUE(viewer.tmux().WaitForText(kOutOfRange)) << storm.name;
    Clock::time_point signalled = Clock::now();
    ASSERT_EQ(kill(viewer.tmux().Pid(), SIGTERM), 0);
    EXPECT_EQ(viewer.tmux().WaitForExit(), 0) << storm.name;
    long long ms = MsSince(signalled);
    std::fprintf(stderr, "%s: ended %lld ms after the signal\n", storm.name, ms);
    EXPECT_LT(ms, 5000) << storm.name << ": the queued refusals ran first";
  }
}

// The first refusal flashes for a second, the 29 refusals queued meanwhile make one more,
// and the Down behind them steps: two seconds (the virtual clock's key-storm test holds
// the exact times). A loaded machine may hand the viewer some of the keys only after the
// first flash has ended, which earns them one more flash of their own; the bound allows
// that one and stays far below the thirty seconds of refusals run one by one.
TEST_F(ViewerKeyStorm, ThirtyRefusedUpThenDownStepWithinAFewFlashes) {
  std::vector<std::string> keys(30, "Up");
  keys.push_back("Down");
  Clock::time_point sent = Clock::now();
  viewer_.tmux().SendKeys(keys);
  ASSERT_TRUE(viewer_.WaitForPageAt(0x10));
  long long ms = MsSince(sent);
  std::fprintf(stderr, "the page was at 00000010 %lld ms after the keys\n", ms);
  EXPECT_LT(ms, 4500);
}

TEST_F(ViewerKeyStorm, TenDownsSentAtOnceWithoutARefusalEachStep) {
  viewer_.tmux().SendKeys({"End"});
  ASSERT_TRUE(viewer_.WaitForPageAt(0x1000));
  viewer_.tmux().SendKeys(std::vector<std::string>(10, "Down"));
  EXPECT_TRUE(viewer_.WaitForPage(0x10A0, ImageBytes(0x10A0, 256)));
}

// Typed while a refusal flashes: the address dialog, an address, three Lefts into it and
// one more digit. Every Left reaches the field.
TEST_F(ViewerKeyStorm, ADialogOpenedBehindARefusalGetsEveryKey) {
  viewer_.tmux().SendKeys(
      {"Up", "C-a", "8", "0", "0", "0", "Left", "Left", "Left", "1", "Enter"});
  EXPECT_TRUE(viewer_.WaitForPage(0x81000, ImageBytes(0x81000, 256)))
      << e2e::ScreenText(viewer_.tmux());
}

}  // namespace
