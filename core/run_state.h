// The refresh cycle and the run states: the work of one refresh tick, scanning, freezing,
// the jumps to the descriptor tables and the run-state items of the menu bar. The window
// handle the operations take is the client window; its parent frame carries the menu.
#ifndef QUANDREL_CORE_RUN_STATE_H
#define QUANDREL_CORE_RUN_STATE_H

#include <os2.h>

#include "core/run_rules.h"

// The refresh timer: a window timer of the client window, the only timer there is.
constexpr USHORT ID_TIMER_REFRESH = 1;
constexpr USHORT REFRESH_INTERVAL_MS = 125;

enum class ScanDirection { Forward, Backward };

// Carries out an event of the run-state table on the view's flags, its menu items and
// the refresh timer of window, and brings the frame's title up to date (ApplyTitle) when
// the view froze or unfroze.
void ApplyRunEvent(HWND window, RunEvent event);

// One refresh tick: one scan step if a scan runs (a row, or a decoded table's entry; ending
// it silently at a limit), then the changed bytes or decoded rows and the title (the source's state asked anew), then the whole page is
// shown.
void RefreshTick(HWND window);

// Starts a scan, one row per tick from the next tick on; reverses a running one and
// unfreezes a frozen view.
void StartScan(HWND window, ScanDirection direction);

// Stops a running scan; touches neither the timer nor the frozen flag.
void StopScan(HWND window);

// Freezes the page with the bytes of the last tick; a running scan is cancelled.
void FreezeView(HWND window);

// Unfreezes the view: Live, with the timer started afresh.
void UnfreezeView(HWND window);

// Returns the view to Live after a user action: no scan, not frozen, timer running.
void ResumeLiveView(HWND window);

// Moves the view to the table the device reports for function (DEVFN_MAP_GDT or
// DEVFN_MAP_IDT) and returns it to Live on the hex page (a decoded page ends); the next
// tick shows the table's bytes.
void JumpToDescriptorTable(HWND window, USHORT function);

// Moves the view to the chosen CPU's TSS or LDT (function DEVFN_MAP_TSS64 or
// DEVFN_MAP_LDT64, asked through MapSystemTable in any space) and returns it to Live, as
// JumpToDescriptorTable does. A refusal leaves the view at its address in its run state;
// the result is the device's.
USHORT JumpToSystemTable(HWND window, USHORT function);

// Enables or disables "F8=Stop scan!", "F9=Freeze!" and "F10=UnFreeze!" (nonzero means
// enabled) in the menu bar of window's frame.
void SetRunMenuState(HWND window, USHORT stopEnabled, USHORT freezeEnabled,
                     USHORT unfreezeEnabled);

#endif  // QUANDREL_CORE_RUN_STATE_H
