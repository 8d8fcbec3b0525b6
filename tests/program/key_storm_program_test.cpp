// Storms of keys on the whole program: refused steps that queued up while a refusal
// flashed step once, a close request behind them ends the program when the flash does,
// and steps that meet no refusal each step.
#include <gtest/gtest.h>

#include <string>

#include "whole_program.h"

namespace testing_program {
namespace {

constexpr uint64_t kStormAtMs = 200;

struct Storm {
  const char* name;
  USHORT first;  // pressed alone before the storm to move the view, 0 for none
  USHORT key;    // pressed count times at once
  int count;
  USHORT then;  // pressed right behind them, 0 for none
  uint64_t close_at_ms;  // the storm is over by then
  PhysAddr address;
};

class KeyStorm : public WholeProgram, public ::testing::WithParamInterface<Storm> {};

TEST_P(KeyStorm, IsOverInTimeAtItsAddress) {
  const Storm& storm = GetParam();
  if (storm.first) Key(kStormAtMs - 100, storm.first);
  for (int i = 0; i < storm.count; ++i) Key(kStormAtMs, storm.key);
  if (storm.then) Key(kStormAtMs, storm.then);
  Close(storm.close_at_ms);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(clock.NowMs(), storm.close_at_ms) << "the program was still busy with the storm";
  EXPECT_EQ(viewState.viewAddress, storm.address);
}

// A refusal flashes for a second; the refused keys behind the first make one more
// refusal, then the last key steps: two seconds after the storm.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyStorm,
    ::testing::Values(
        Storm{"RefusedArrows", 0, VK_UP, 30, VK_DOWN, kStormAtMs + 2050, 0x10},
        Storm{"RefusedPagingAccelerators", 0, VK_PAGEUP, 30, VK_PAGEDOWN, kStormAtMs + 2050,
              0x100},
        Storm{"StepsWithoutARefusal", VK_END, VK_DOWN, 10, 0, kStormAtMs + 50, 0x10A0}),
    [](const ::testing::TestParamInfo<Storm>& p) { return std::string(p.param.name); });

TEST_F(WholeProgram, ACloseRequestBehindQueuedRefusalsEndsTheProgramWhenTheFlashEnds) {
  for (int i = 0; i < 30; ++i) Key(kStormAtMs, VK_UP);
  Close(kStormAtMs + 1);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(clock.NowMs(), kStormAtMs + STATUS_FLASH_MS);
}

}  // namespace
}  // namespace testing_program
