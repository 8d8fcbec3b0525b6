// The run-state table, the menu items of each state and the scan step.
#include "core/run_rules.h"

#include "display/dump_page.h"

// Reads the state off the flags; the scan flags go first, as a tick looks at them.
RunState RunStateOf(RunFlags flags) {
  if (flags.scanForward) return RunState::ScanningForward;
  if (flags.scanBackward) return RunState::ScanningBackward;
  if (flags.frozen) return RunState::Frozen;
  return RunState::Live;
}

// Stop scan is offered while scanning, Freeze unless frozen, UnFreeze only when frozen.
RunMenu RunMenuOf(RunState state) {
  switch (state) {
    case RunState::Live:
      return {0, 1, 0};
    case RunState::ScanningForward:
    case RunState::ScanningBackward:
      return {1, 1, 0};
    case RunState::Frozen:
      return {0, 0, 1};
  }
  return {0, 1, 0};
}

// One row of the table per event; the frozen flag before the event decides the timer.
RunOutcome NextRunState(RunFlags flags, RunEvent event) {
  const RunFlags live = {0, 0, 0};
  const RunMenu liveMenu = RunMenuOf(RunState::Live);
  const bool frozen = flags.frozen != 0;
  const TimerAction startIfFrozen = frozen ? TimerAction::Start : TimerAction::None;
  const TimerAction stopUnlessFrozen = frozen ? TimerAction::None : TimerAction::Stop;
  switch (event) {
    case RunEvent::FrameBuilt:
      return {live, liveMenu, TimerAction::None};
    case RunEvent::StartUp:
      return {live, std::nullopt, TimerAction::Start};
    case RunEvent::ScanForward:
      return {{1, 0, 0}, RunMenuOf(RunState::ScanningForward), startIfFrozen};
    case RunEvent::ScanBackward:
      return {{0, 1, 0}, RunMenuOf(RunState::ScanningBackward), startIfFrozen};
    case RunEvent::StopScan:
    case RunEvent::ScanLimit:
      // A stop that arrives while frozen leaves the view frozen, with the Live items.
      return {{0, 0, flags.frozen}, liveMenu, TimerAction::None};
    case RunEvent::Freeze:
      return {{0, 0, 1}, RunMenuOf(RunState::Frozen), TimerAction::Stop};
    case RunEvent::Unfreeze:
      return {live, liveMenu, TimerAction::Start};
    case RunEvent::ResumeLive:
      return {live, liveMenu, startIfFrozen};
    case RunEvent::PauseBegin:
    case RunEvent::Destroy:
      return {flags, std::nullopt, stopUnlessFrozen};
    case RunEvent::PauseEnd:
      return {flags, std::nullopt, frozen ? TimerAction::None : TimerAction::Start};
  }
  return {flags, std::nullopt, TimerAction::None};
}

// Only the first scan flag that is set is looked at.
ScanStep NextScanStep(RunFlags flags, PhysAddr address, PhysAddr limit, ULONG forwardBytes,
                      ULONG backBytes) {
  if (flags.scanForward) {
    std::optional<PhysAddr> next = AddressWithin(address, static_cast<LONG>(forwardBytes), limit);
    return next ? ScanStep{ScanStep::Move, *next} : ScanStep{ScanStep::End, 0};
  }
  if (flags.scanBackward) {
    std::optional<PhysAddr> next = AddressWithin(address, -static_cast<LONG>(backBytes), limit);
    return next && *next < limit ? ScanStep{ScanStep::Move, *next} : ScanStep{ScanStep::End, 0};
  }
  return {ScanStep::None, 0};
}

// The step is compared with the room there is before it is made, so nothing wraps.
std::optional<PhysAddr> AddressWithin(PhysAddr address, LONG delta, PhysAddr limit) {
  const PhysAddr size = delta < 0 ? PhysAddr{0} - static_cast<PhysAddr>(delta)
                                  : static_cast<PhysAddr>(delta);
  if (delta < 0) {
    if (address < size || address - size > limit) return std::nullopt;
    return address - size;
  }
  if (address > limit || limit - address < size) return std::nullopt;
  return address + size;
}
