// The decisions of the run states as pure functions: the next run state for a state and
// an event, with what the menu and the refresh timer do; the menu items of each state; and
// the scan step of a refresh tick. Nothing here touches a window, the timer or the device.
#ifndef QUANDREL_CORE_RUN_RULES_H
#define QUANDREL_CORE_RUN_RULES_H

#include <os2.h>

#include <optional>

#include "device/memory_device.h"

// The run-state flags of the view: at most one of them is nonzero.
struct RunFlags {
  USHORT scanForward;
  USHORT scanBackward;
  USHORT frozen;
  bool operator==(const RunFlags&) const = default;
};

enum class RunState { Live, ScanningForward, ScanningBackward, Frozen };

// The run state that the flags give.
RunState RunStateOf(RunFlags flags);

// Whether each run-state menu item is enabled.
struct RunMenu {
  USHORT stopEnabled;
  USHORT freezeEnabled;
  USHORT unfreezeEnabled;
  bool operator==(const RunMenu&) const = default;
};

// The items "F8=Stop scan!", "F9=Freeze!" and "F10=UnFreeze!" of a run state.
RunMenu RunMenuOf(RunState state);

// Everything that changes the run state or the refresh timer.
enum class RunEvent {
  FrameBuilt,    // the main frame with its menu bar is built
  StartUp,       // the end of start-up
  ScanForward,   // "Scan Forward"
  ScanBackward,  // "Scan Backward"
  StopScan,      // "F8=Stop scan!"
  Freeze,        // "F9=Freeze!"
  Unfreeze,      // "F10=UnFreeze!"
  ResumeLive,    // an accepted step, a table jump, a dialog that ended nonzero, a repeat search
  ScanLimit,     // a scan that reached a limit
  PauseBegin,    // before a modal dialog or a repeat search
  PauseEnd,      // after it
  Destroy,       // the destruction of the client window
};

enum class TimerAction { None, Start, Stop };

// What an event does: the flags afterwards, the menu items to set (none: untouched) and
// the refresh timer's action.
struct RunOutcome {
  RunFlags flags;
  std::optional<RunMenu> menu;
  TimerAction timer;
  bool operator==(const RunOutcome&) const = default;
};

// The run-state table and the timer rules in one: outside a modal pause the timer runs
// exactly when the view is not frozen.
RunOutcome NextRunState(RunFlags flags, RunEvent event);

// What a refresh tick's scan does first: nothing, move to next, or end the scan.
struct ScanStep {
  enum Action { None, Move, End } action;
  PhysAddr next;
  bool operator==(const ScanStep&) const = default;
};

// The bytes a scan step moves by default: one row of the hex page.
constexpr ULONG SCAN_ROW_BYTES = 0x10;

// The scan step of a tick at address: a forward scan moves forwardBytes (one row, or a
// decoded page's entry) while the next address is within limit (the highest view address),
// a backward scan backBytes while it is strictly below it; a step that would pass limit or
// borrow below 0 is not made. Otherwise the scan ends where it is.
ScanStep NextScanStep(RunFlags flags, PhysAddr address, PhysAddr limit,
                      ULONG forwardBytes = SCAN_ROW_BYTES, ULONG backBytes = SCAN_ROW_BYTES);

// address + delta when that lies within 0..limit; nothing when it would borrow below 0 or
// exceed limit. Nothing wraps, whatever the address.
std::optional<PhysAddr> AddressWithin(PhysAddr address, LONG delta, PhysAddr limit);

#endif  // QUANDREL_CORE_RUN_RULES_H
