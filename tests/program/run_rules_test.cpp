// The run-state table with its menu items and timer rules, and the scan step, as tables.
#include "core/run_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

const RunFlags kLive = {0, 0, 0};
const RunFlags kForward = {1, 0, 0};
const RunFlags kBackward = {0, 1, 0};
const RunFlags kFrozen = {0, 0, 1};

const RunMenu kLiveMenu = {0, 1, 0};
const RunMenu kScanMenu = {1, 1, 0};
const RunMenu kFrozenMenu = {0, 0, 1};

const char* StateName(RunFlags f) {
  if (f == kLive) return "Live";
  if (f == kForward) return "ScanningForward";
  if (f == kBackward) return "ScanningBackward";
  if (f == kFrozen) return "Frozen";
  return "?";
}

const char* EventName(RunEvent e) {
  static const std::map<RunEvent, const char*> names = {
      {RunEvent::FrameBuilt, "FrameBuilt"}, {RunEvent::StartUp, "StartUp"},
      {RunEvent::ScanForward, "ScanForward"},
      {RunEvent::ScanBackward, "ScanBackward"}, {RunEvent::StopScan, "StopScan"},
      {RunEvent::Freeze, "Freeze"},         {RunEvent::Unfreeze, "Unfreeze"},
      {RunEvent::ResumeLive, "ResumeLive"}, {RunEvent::ScanLimit, "ScanLimit"},
      {RunEvent::PauseBegin, "PauseBegin"}, {RunEvent::PauseEnd, "PauseEnd"},
      {RunEvent::Destroy, "Destroy"},
  };
  return names.at(e);
}

constexpr auto N = TimerAction::None;
constexpr auto S = TimerAction::Start;
constexpr auto X = TimerAction::Stop;
const std::optional<RunMenu> kUntouched = std::nullopt;

TEST(RunRules, EveryStateAndEventGivesTheTablesOutcome) {
  struct Row {
    RunFlags from;
    RunEvent event;
    RunOutcome outcome;
  } rows[] = {
      // Start-up: the Live items once the frame is built, the timer started at its end.
      {kLive, RunEvent::FrameBuilt, {kLive, kLiveMenu, N}},
      {kLive, RunEvent::StartUp, {kLive, kUntouched, S}},
      // A scan from any state; a frozen view is unfrozen and its timer started.
      {kLive, RunEvent::ScanForward, {kForward, kScanMenu, N}},
      {kForward, RunEvent::ScanForward, {kForward, kScanMenu, N}},
      {kBackward, RunEvent::ScanForward, {kForward, kScanMenu, N}},
      {kFrozen, RunEvent::ScanForward, {kForward, kScanMenu, S}},
      {kLive, RunEvent::ScanBackward, {kBackward, kScanMenu, N}},
      {kForward, RunEvent::ScanBackward, {kBackward, kScanMenu, N}},
      {kBackward, RunEvent::ScanBackward, {kBackward, kScanMenu, N}},
      {kFrozen, RunEvent::ScanBackward, {kBackward, kScanMenu, S}},
      // Stop scan: Live items, no timer change; a frozen view stays frozen.
      {kLive, RunEvent::StopScan, {kLive, kLiveMenu, N}},
      {kForward, RunEvent::StopScan, {kLive, kLiveMenu, N}},
      {kBackward, RunEvent::StopScan, {kLive, kLiveMenu, N}},
      {kFrozen, RunEvent::StopScan, {kFrozen, kLiveMenu, N}},
      // Freeze: the timer stopped, always; a scan is cancelled.
      {kLive, RunEvent::Freeze, {kFrozen, kFrozenMenu, X}},
      {kForward, RunEvent::Freeze, {kFrozen, kFrozenMenu, X}},
      {kBackward, RunEvent::Freeze, {kFrozen, kFrozenMenu, X}},
      {kFrozen, RunEvent::Freeze, {kFrozen, kFrozenMenu, X}},
      // UnFreeze: the timer started, always; never back to a scan.
      {kLive, RunEvent::Unfreeze, {kLive, kLiveMenu, S}},
      {kForward, RunEvent::Unfreeze, {kLive, kLiveMenu, S}},
      {kBackward, RunEvent::Unfreeze, {kLive, kLiveMenu, S}},
      {kFrozen, RunEvent::Unfreeze, {kLive, kLiveMenu, S}},
      // Back to Live after a user action: the timer started only if it was frozen.
      {kLive, RunEvent::ResumeLive, {kLive, kLiveMenu, N}},
      {kForward, RunEvent::ResumeLive, {kLive, kLiveMenu, N}},
      {kBackward, RunEvent::ResumeLive, {kLive, kLiveMenu, N}},
      {kFrozen, RunEvent::ResumeLive, {kLive, kLiveMenu, S}},
      // A scan at its limit ends silently.
      {kForward, RunEvent::ScanLimit, {kLive, kLiveMenu, N}},
      {kBackward, RunEvent::ScanLimit, {kLive, kLiveMenu, N}},
      // The modal pause and the destruction: the run state stays, the timer follows it.
      {kLive, RunEvent::PauseBegin, {kLive, kUntouched, X}},
      {kForward, RunEvent::PauseBegin, {kForward, kUntouched, X}},
      {kBackward, RunEvent::PauseBegin, {kBackward, kUntouched, X}},
      {kFrozen, RunEvent::PauseBegin, {kFrozen, kUntouched, N}},
      {kLive, RunEvent::PauseEnd, {kLive, kUntouched, S}},
      {kForward, RunEvent::PauseEnd, {kForward, kUntouched, S}},
      {kBackward, RunEvent::PauseEnd, {kBackward, kUntouched, S}},
      {kFrozen, RunEvent::PauseEnd, {kFrozen, kUntouched, N}},
      {kLive, RunEvent::Destroy, {kLive, kUntouched, X}},
      {kForward, RunEvent::Destroy, {kForward, kUntouched, X}},
      {kBackward, RunEvent::Destroy, {kBackward, kUntouched, X}},
      {kFrozen, RunEvent::Destroy, {kFrozen, kUntouched, N}},
  };
  for (const Row& row : rows) {
    RunOutcome got = NextRunState(row.from, row.event);
    EXPECT_EQ(got, row.outcome) << StateName(row.from) << " + " << EventName(row.event)
                                << " -> " << StateName(got.flags);
    // The timer runs exactly when the view is not frozen, outside a modal pause.
    if (row.event != RunEvent::PauseBegin && row.event != RunEvent::Destroy &&
        row.outcome.timer != N) {
      EXPECT_EQ(row.outcome.timer == S, !row.outcome.flags.frozen);
    }
    if (row.outcome.menu && row.outcome.flags != kFrozen) {
      EXPECT_EQ(*row.outcome.menu, RunMenuOf(RunStateOf(row.outcome.flags)));
    }
  }
}

TEST(RunRules, MenuItemsFollowTheRunState) {
  EXPECT_EQ(RunMenuOf(RunState::Live), kLiveMenu);
  EXPECT_EQ(RunMenuOf(RunState::ScanningForward), kScanMenu);
  EXPECT_EQ(RunMenuOf(RunState::ScanningBackward), kScanMenu);
  EXPECT_EQ(RunMenuOf(RunState::Frozen), kFrozenMenu);
  EXPECT_EQ(RunStateOf(kLive), RunState::Live);
  EXPECT_EQ(RunStateOf(kForward), RunState::ScanningForward);
  EXPECT_EQ(RunStateOf(kBackward), RunState::ScanningBackward);
  EXPECT_EQ(RunStateOf(kFrozen), RunState::Frozen);
}

TEST(RunRules, ScanStepsOneRowAndEndsAtTheLimits) {
  constexpr PhysAddr k16Mb = 0xFFFF00;     // the highest view address of 16 MB
  constexpr PhysAddr k100Mb = 0x63FFF00;   // of 100 MB
  constexpr PhysAddr k4Gb = 0xFFFFFF00;    // of 4 GB
  constexpr PhysAddr k16Gb = 0x3FFFFFF00;  // of 16 GB
  struct Row {
    RunFlags flags;
    PhysAddr at;
    PhysAddr limit;
    ScanStep step;
  } rows[] = {
      {kLive, 0x100, k16Mb, {ScanStep::None, 0}},
      {kFrozen, 0x100, k16Mb, {ScanStep::None, 0}},
      {kForward, 0x100, k16Mb, {ScanStep::Move, 0x110}},
      {kForward, 0xFFFEF0, k16Mb, {ScanStep::Move, 0xFFFF00}},
      {kForward, 0xFFFF00, k16Mb, {ScanStep::End, 0}},
      {kForward, 0xFFFEF8, k16Mb, {ScanStep::End, 0}},
      {kForward, 0xFFFFF0, k16Mb, {ScanStep::End, 0}},
      {kBackward, 0x25, k16Mb, {ScanStep::Move, 0x15}},
      {kBackward, 0x15, k16Mb, {ScanStep::Move, 0x05}},
      {kBackward, 0x05, k16Mb, {ScanStep::End, 0}},
      {kBackward, 0x20, k16Mb, {ScanStep::Move, 0x10}},
      {kBackward, 0x10, k16Mb, {ScanStep::Move, 0x00}},
      {kBackward, 0x00, k16Mb, {ScanStep::End, 0}},
      {kBackward, 0xFFFFF0, k16Mb, {ScanStep::End, 0}},
      {kBackward, 0xFFFF10, k16Mb, {ScanStep::End, 0}},
      {kBackward, 0xFFFF08, k16Mb, {ScanStep::Move, 0xFFFEF8}},
      {kForward, 0xFFFF00, k100Mb, {ScanStep::Move, 0xFFFF10}},
      {kForward, 0x63FFEF0, k100Mb, {ScanStep::Move, 0x63FFF00}},
      {kForward, 0x63FFEF8, k100Mb, {ScanStep::End, 0}},
      {kBackward, 0x63FFF10, k100Mb, {ScanStep::End, 0}},
      {kBackward, 0x63FFF08, k100Mb, {ScanStep::Move, 0x63FFEF8}},
      {kForward, 0xFFFFFEF0, k4Gb, {ScanStep::Move, 0xFFFFFF00}},
      {kForward, 0xFFFFFF00, k4Gb, {ScanStep::End, 0}},
      {kForward, 0xFFFFFFF8, k4Gb, {ScanStep::End, 0}},   // would carry past 0xFFFFFFFF
      {kForward, 0xFFFFFFF8, k16Mb, {ScanStep::End, 0}},  // there in 16 MB too
      {kBackward, 0x05, k4Gb, {ScanStep::End, 0}},        // would borrow below 0
      {kBackward, 0xFFFFFF08, k4Gb, {ScanStep::Move, 0xFFFFFEF8}},
      {kForward, 0xFFFFFFF8, k16Gb, {ScanStep::Move, 0x100000008}},  // across 4 GB
      {kBackward, 0x100000008, k16Gb, {ScanStep::Move, 0xFFFFFFF8}},
      {kForward, 0x3FFFFFEF0, k16Gb, {ScanStep::Move, 0x3FFFFFF00}},
      {kForward, 0x3FFFFFF00, k16Gb, {ScanStep::End, 0}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NextScanStep(row.flags, row.at, row.limit), row.step)
        << StateName(row.flags) << " at " << std::hex << row.at << " limit " << row.limit;
  }
}

// A decoded table's scan moves by the entry it passes, forward and back by their own sizes.
TEST(RunRules, AScanOfEntriesStepsByTheirBytes) {
  struct Row {
    RunFlags flags;
    PhysAddr at;
    ULONG forwardBytes;
    ULONG backBytes;
    ScanStep step;
  } rows[] = {
      {kForward, 0x1000, 8, 16, {ScanStep::Move, 0x1008}},
      {kForward, 0x1000, 16, 8, {ScanStep::Move, 0x1010}},
      {kBackward, 0x1010, 8, 16, {ScanStep::Move, 0x1000}},
      {kBackward, 0x1010, 16, 8, {ScanStep::Move, 0x1008}},
      {kForward, 0xFFFEF8, 16, 8, {ScanStep::End, 0}},
      {kForward, 0xFFFEF8, 8, 16, {ScanStep::Move, 0xFFFF00}},
      {kBackward, 0x08, 8, 16, {ScanStep::End, 0}},
      {kBackward, 0x08, 16, 8, {ScanStep::Move, 0}},
  };
  for (const Row& row : rows) {
    constexpr PhysAddr kLastView = 0xFFFF00;  // the highest view address of 16 MB
    EXPECT_EQ(NextScanStep(row.flags, row.at, kLastView, row.forwardBytes, row.backBytes),
              row.step)
        << StateName(row.flags) << " at " << std::hex << row.at;
  }
}

TEST(RunRules, AnAddressMovesWithinTheLimitWithoutWrapping) {
  struct Row {
    PhysAddr address;
    LONG delta;
    PhysAddr limit;
    std::optional<PhysAddr> result;
  } rows[] = {
      {0x100, 0x10, 0xFFFF00, 0x110},
      {0xFFFEFF, 1, 0xFFFF00, 0xFFFF00},
      {0xFFFF00, 1, 0xFFFF00, std::nullopt},
      {0x8, -0x10, 0xFFFF00, std::nullopt},            // below 0
      {0x10, -0x10, 0xFFFF00, 0x0},
      {0x500, -0x1000, 0xFFFFFF00, std::nullopt},      // below 0 in 4 GB
      {0xFFFFFF00, 0x1000, 0xFFFFFF00, std::nullopt},  // past 0xFFFFFFFF
      {0xFFFFFFFF, 1, 0xFFFFFFFF, std::nullopt},
      {0xFFFFFFFE, 1, 0xFFFFFFFF, 0xFFFFFFFF},
      {0xFFFFFFF0, 0x10, 0xFFFF00, std::nullopt},      // would wrap to 0 in 16 MB
      {0x1000000, -0x10, 0xFFFF00, std::nullopt},      // still above the limit
      {0xFFFFFFF0, 0x10, 0x3FFFFFF00, 0x100000000},    // across 4 GB in 16 GB
      {0x100000000, -1, 0x3FFFFFF00, 0xFFFFFFFF},
      {0x3FFFFF000, 0x1000, 0x3FFFFFF00, std::nullopt},
      {0x3FFFFEF00, 0x1000, 0x3FFFFFF00, 0x3FFFFFF00},
      {~PhysAddr{0} - 5, 0x10, ~PhysAddr{0}, std::nullopt},  // past 2^64 - 1
      {~PhysAddr{0}, -1, ~PhysAddr{0}, ~PhysAddr{0} - 1},
      {0x5, -0x10, ~PhysAddr{0}, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AddressWithin(row.address, row.delta, row.limit), row.result)
        << std::hex << row.address << " + " << std::dec << row.delta << " within " << std::hex
        << row.limit;
  }
}

}  // namespace
