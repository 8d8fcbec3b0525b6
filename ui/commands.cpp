// Commands, keys and scroll requests of the client window.
#include "ui/commands.h"

#include <optional>

#include "core/decoded_view.h"
#include "core/run_state.h"
#include "core/view_state.h"
#include "display/text_cell_window.h"
#include "res/quandrel.h"
#include "ui/dialogs.h"
#include "ui/difference_commands.h"
#include "ui/range_find.h"
#include "ui/search_patterns.h"
#include "ui/snapshot_command.h"
#include "ui/space_commands.h"
#include "ui/status_box.h"

namespace {

struct StepBinding {
  USHORT key;  // a command id, a virtual key or a scroll command
  LONG step;
};

const StepBinding kStepCommands[] = {
    {IDM_ADD_1, 1},         {IDM_SUB_1, -1},         {IDM_ADD_10, 0x10},
    {IDM_SUB_10, -0x10},    {IDM_ADD_100, 0x100},    {IDM_SUB_100, -0x100},
    {IDM_ADD_1000, 0x1000}, {IDM_SUB_1000, -0x1000},
};

const StepBinding kArrowKeys[] = {
    {VK_LEFT, -1},
    {VK_UP, -0x10},
    {VK_RIGHT, 1},
    {VK_DOWN, 0x10},
};

const StepBinding kScrollCommands[] = {
    {SB_LINEUP, -0x10},
    {SB_LINEDOWN, 0x10},
    {SB_PAGEUP, -0x100},
    {SB_PAGEDOWN, 0x100},
};

// Steps the view when key is bound in the table; true when it was.
template <size_t N>
bool StepFor(HWND window, const StepBinding (&bindings)[N], USHORT key) {
  for (const StepBinding& b : bindings) {
    if (b.key == key) {
      StepAddress(window, b.step);
      return true;
    }
  }
  return false;
}

// Runs a find dialog or the address entry and returns the view to Live when it says so,
// on the hex page when the view left a decoded register's table.
void RunMovingDialog(HWND window, USHORT templateId, PFNWP dialogProc) {
  if (!RunModalDialog(window, templateId, dialogProc)) return;
  ResumeLiveView(window);
  EndDecodedViewOutsideTable(window);
}

// Ctrl+K and Ctrl+E: the chosen CPU's TSS or LDT, "No such table." when the device refuses.
void GoToSystemTable(HWND window, USHORT function) {
  if (JumpToSystemTable(window, function) != NO_ERROR) {
    ShowStatus(window, STATUS_NO_SUCH_TABLE, STATUS_FLASH);
  }
}

// Ctrl+N and Ctrl+P: the text search again in direction; nothing at all before the first.
void RepeatTextSearch(HWND window, SearchDirection direction) {
  if (viewState.searchText[0] == '\0') return;
  RepeatSearch(window, TextPattern(viewState.searchText), direction, STATUS_TEXT_NOT_FOUND);
}

// Ctrl+X and Ctrl+R: the hex search again in direction; nothing at all before the first.
void RepeatHexSearch(HWND window, SearchDirection direction) {
  if (viewState.hexPatternLen == 0) return;
  RepeatSearch(window, StoredHexSearchPattern(), direction, STATUS_DATA_NOT_FOUND);
}

}  // namespace

// The command table of the menu bar and the accelerators.
void DispatchCommand(HWND window, USHORT commandId) {
  if (StepFor(window, kStepCommands, commandId)) return;
  switch (commandId) {
    case IDM_ABOUT:
      RunModalDialog(window, IDD_ABOUT, ABOUTDLG);
      break;
    case IDM_SPECIFY:
      RunMovingDialog(window, IDD_ADDRENTRY, ADDRENTRYDLG);
      break;
    case IDM_FIND_TEXT:
      RunMovingDialog(window, IDD_FINDTEXT, FINDTEXTDLG);
      break;
    case IDM_FIND_HEX:
      RunMovingDialog(window, IDD_FINDHEX, FINDHEXDLG);
      break;
    case IDM_SCAN_FORWARD:
      StartScan(window, ScanDirection::Forward);
      break;
    case IDM_SCAN_BACKWARD:
      StartScan(window, ScanDirection::Backward);
      break;
    case IDM_FIND_GDT:
      JumpToDescriptorTable(window, DEVFN_MAP_GDT);
      break;
    case IDM_FIND_IDT:
      JumpToDescriptorTable(window, DEVFN_MAP_IDT);
      break;
    case IDM_FIND_TSS:
      GoToSystemTable(window, DEVFN_MAP_TSS64);
      break;
    case IDM_FIND_LDT:
      GoToSystemTable(window, DEVFN_MAP_LDT64);
      break;
    case IDM_NEXT_HEX:
      RepeatHexSearch(window, SearchDirection::Forward);
      break;
    case IDM_NEXT_TEXT:
      RepeatTextSearch(window, SearchDirection::Forward);
      break;
    case IDM_PREV_HEX:
      RepeatHexSearch(window, SearchDirection::Backward);
      break;
    case IDM_PREV_TEXT:
      RepeatTextSearch(window, SearchDirection::Backward);
      break;
    case IDM_UNFREEZE:
      UnfreezeView(window);
      break;
    case IDM_FREEZE:
      FreezeView(window);
      break;
    case IDM_STOP_SCAN:
      StopScan(window);
      break;
    case IDM_LINEAR_VIEW:
      ToggleLinearView(window);
      break;
    case IDM_CHOOSE_CPU:
      ChooseCpu(window);
      break;
    case IDM_SHOW_WALK:
      ShowWalk(window);
      break;
    case IDM_DECODED_VIEW:
      ToggleDecodedView(window);
      break;
    case IDM_SNAPSHOT:
      TakeSnapshot(window);
      break;
    case IDM_NEXT_DIFFERENCE:
      GoToDifference(window, SearchDirection::Forward);
      break;
    case IDM_PREV_DIFFERENCE:
      GoToDifference(window, SearchDirection::Backward);
      break;
    case IDM_DIFFERENCE_SUMMARY:
      ShowDifferenceSummary(window);
      break;
    default:
      break;
  }
}

// Each arrow-key message steps once, whatever its repeat count.
void HandleCharKey(HWND window, USHORT flags, USHORT virtualKey) {
  if (flags & KC_KEYUP) return;
  StepFor(window, kArrowKeys, virtualKey);
}

// The scroll bar serves only its arrows and page areas.
void HandleVScroll(HWND window, USHORT scrollCommand) {
  StepFor(window, kScrollCommands, scrollCommand);
}

// The relative move behind every stepping command, key and scroll request; a decoded
// table moves by its entries.
void StepAddress(HWND window, LONG delta) {
  std::optional<PhysAddr> next =
      AddressWithin(viewState.viewAddress, ViewStepBytes(delta), LastViewAddress());
  if (!next) {
    ShowStatus(window, STATUS_OUT_OF_RANGE, STATUS_FLASH);
    return;
  }
  ResumeLiveView(window);
  GoToAddress(*next);
}

// The modal pause: the page is shown as it stands and no tick arrives while the window
// that modal shows is up; modal's result.
template <typename Modal>
USHORT RunPaused(HWND window, Modal modal) {
  ApplyRunEvent(window, RunEvent::PauseBegin);
  ShowPage();
  const USHORT result = modal();
  ApplyRunEvent(window, RunEvent::PauseEnd);
  return result;
}

// A dialog of the resources in the modal pause.
USHORT RunModalDialog(HWND window, USHORT templateId, PFNWP dialogProc) {
  return RunPaused(window, [&] {
    return WinDlgBox(HWND_DESKTOP, window, dialogProc, 0, templateId, nullptr);
  });
}

// A message box in the modal pause.
USHORT RunInformationBox(HWND window, PCSZ text) {
  return RunPaused(window, [&] {
    return WinMessageBox(HWND_DESKTOP, window, text, "", 0,
                         MB_OK | MB_INFORMATION | MB_APPLMODAL);
  });
}

// The walk as a modal of no result.
void RunPausedWalk(HWND window, const std::function<void()>& walk) {
  RunPaused(window, [&] {
    walk();
    return 0;
  });
}

// The walk in the modal pause, then the view Live and back on the hex page when it left a
// decoded register's table.
void RunMovingWalk(HWND window, const std::function<void()>& walk) {
  RunPausedWalk(window, walk);
  ResumeLiveView(window);
  EndDecodedViewOutsideTable(window);
}

// "Next text string", "Next hex byte sequence" and their backward keys. The search never
// wraps around and never goes past the space, even when the stored end lies above it; a
// view at the space's last address or beyond has no start to search forward from.
void RepeatSearch(HWND window, const SearchPattern& pattern, SearchDirection direction,
                  PCSZ notFoundText) {
  RunMovingWalk(window, [&] {
    if (direction == SearchDirection::Backward) {
      FindBelowView(window, pattern, notFoundText);
    } else if (std::optional<PhysAddr> start =
                   AddressWithin(viewState.viewAddress, 1, viewState.lastAddress)) {
      FindToStoredEnd(window, *start, pattern, notFoundText);
    } else {
      ShowStatus(window, STATUS_OUT_OF_RANGE, STATUS_FLASH);
    }
  });
}
