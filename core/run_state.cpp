// The refresh cycle and the run-state operations over the view's state.
#include "core/run_state.h"

#include "core/decoded_view.h"
#include "core/title.h"
#include "core/view_state.h"
#include "display/text_cell_window.h"
#include "res/quandrel.h"

namespace {

// The view's run-state flags.
RunFlags CurrentFlags() {
  return {viewState.scanForward, viewState.scanBackward, viewState.frozen};
}

// Sets one item of the menu bar enabled or disabled.
void SetItemEnabled(HWND menu, USHORT id, USHORT enabled) {
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
             MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
}

// Returns the view, just moved to a table, to Live on the hex page and draws its new
// address column.
void ShowTableLive(HWND window) {
  ResumeLiveView(window);
  EndDecodedView(window);
  RenderAddressColumn(textCellWindow.pageBuf, viewState.viewAddress);
}

// The bytes of the tick's scan step forward and back: a row, or on a decoded table the
// entry it passes, read only for the direction that scans.
ScanStep TickScanStep() {
  const LONG row = static_cast<LONG>(SCAN_ROW_BYTES);
  const ULONG forward =
      viewState.scanForward ? static_cast<ULONG>(ViewStepBytes(row)) : SCAN_ROW_BYTES;
  const ULONG back =
      viewState.scanBackward ? static_cast<ULONG>(-ViewStepBytes(-row)) : SCAN_ROW_BYTES;
  return NextScanStep(CurrentFlags(), viewState.viewAddress, LastViewAddress(), forward, back);
}

}  // namespace

// Applies one row of the run-state table.
void ApplyRunEvent(HWND window, RunEvent event) {
  RunOutcome outcome = NextRunState(CurrentFlags(), event);
  if (outcome.menu) {
    SetRunMenuState(window, outcome.menu->stopEnabled, outcome.menu->freezeEnabled,
                    outcome.menu->unfreezeEnabled);
  }
  if (outcome.timer == TimerAction::Start) {
    WinStartTimer(WinQueryAnchorBlock(window), window, ID_TIMER_REFRESH, REFRESH_INTERVAL_MS);
  } else if (outcome.timer == TimerAction::Stop) {
    WinStopTimer(WinQueryAnchorBlock(window), window, ID_TIMER_REFRESH);
  }
  const bool freezeChanged = viewState.frozen != outcome.flags.frozen;
  viewState.scanForward = outcome.flags.scanForward;
  viewState.scanBackward = outcome.flags.scanBackward;
  viewState.frozen = outcome.flags.frozen;
  if (freezeChanged) ApplyTitle(window);
}

// Keeps the page live: at most one scan step, then the bytes that changed.
void RefreshTick(HWND window) {
  ScanStep step = TickScanStep();
  if (step.action == ScanStep::Move) {
    GoToAddress(step.next);
  } else if (step.action == ScanStep::End) {
    ApplyRunEvent(window, RunEvent::ScanLimit);
  }
  RefreshViewPage(0);
  ApplyTitle(window);
  ShowPage();
}

// The commands "Scan Forward" and "Scan Backward".
void StartScan(HWND window, ScanDirection direction) {
  ApplyRunEvent(window, direction == ScanDirection::Forward ? RunEvent::ScanForward
                                                            : RunEvent::ScanBackward);
}

// The command "F8=Stop scan!".
void StopScan(HWND window) { ApplyRunEvent(window, RunEvent::StopScan); }

// The command "F9=Freeze!".
void FreezeView(HWND window) { ApplyRunEvent(window, RunEvent::Freeze); }

// The command "F10=UnFreeze!".
void UnfreezeView(HWND window) { ApplyRunEvent(window, RunEvent::Unfreeze); }

// Ends any scan and any freeze.
void ResumeLiveView(HWND window) { ApplyRunEvent(window, RunEvent::ResumeLive); }

// The commands "Global Descriptor Table" and "Interrupt Descriptor Table": the device
// maps the table and leaves its address in viewAddress, which is tested against no limit.
void JumpToDescriptorTable(HWND window, USHORT function) {
  MemoryDeviceRequest(DEVFN_UNMAP, &viewState.viewPtr, &viewState.viewAddress);
  MemoryDeviceRequest(function, &viewState.viewPtr, &viewState.viewAddress);
  ShowTableLive(window);
}

// The device maps the view's address afresh when it refuses.
USHORT JumpToSystemTable(HWND window, USHORT function) {
  MemoryDeviceRequest(DEVFN_UNMAP, &viewState.viewPtr, &viewState.viewAddress);
  const USHORT rc = MapSystemTable(function, &viewState.viewPtr, &viewState.viewAddress);
  if (rc == NO_ERROR) ShowTableLive(window);
  return rc;
}

// Finds the frame's menu bar and sets the three run-state items.
void SetRunMenuState(HWND window, USHORT stopEnabled, USHORT freezeEnabled,
                     USHORT unfreezeEnabled) {
  HWND menu = WinWindowFromID(WinQueryWindow(window, QW_PARENT, FALSE), FID_MENU);
  SetItemEnabled(menu, IDM_STOP_SCAN, stopEnabled);
  SetItemEnabled(menu, IDM_FREEZE, freezeEnabled);
  SetItemEnabled(menu, IDM_UNFREEZE, unfreezeEnabled);
}
