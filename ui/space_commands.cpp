// Ctrl+L, Ctrl+U and Ctrl+W: the linear view, the choice of CPU and the page walk.
#include "ui/space_commands.h"

#include <algorithm>

#include "core/decoded_view.h"
#include "core/reference_view.h"
#include "core/title.h"
#include "core/view_state.h"
#include "display/dump_page.h"
#include "display/text_cell_window.h"
#include "res/quandrel.h"
#include "ui/commands.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/status_box.h"
#include "ui/walk_text.h"

namespace {

// The most characters the CPU field holds, and room for its terminating zero.
constexpr SHORT kCpuTextLimit = 8;
constexpr SHORT kCpuTextSize = kCpuTextLimit + 1;

// The CPUs of the source, asked when the CPU dialog opens.
ULONG cpuCount = 0;

// True for the blanks the CPU field may hold around its number.
bool IsBlank(CHAR c) { return c == ' ' || c == '\t'; }

// Releases the view's mapping and the reference's windows behind it and asks the device to
// show the space; a refusal maps the view again where it was (the next refresh maps the
// reference's windows). The device's result.
USHORT ChangeSpace(SPACEINFO* space) {
  MemoryDeviceRequest(DEVFN_UNMAP, &viewState.viewPtr, &viewState.viewAddress);
  ReleaseReferenceWindows();
  const USHORT rc = SetSpace(space);
  if (rc != NO_ERROR) MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
  return rc;
}

// Settles the view in the space the device shows now: its limits, the search range's end,
// the address column and the window's width, the view mapped at address within the limits
// and drawn whole, and the title.
void SettleView(HWND window, const SPACEINFO& space, PhysAddr address) {
  if (viewState.decoded.reading != DecodedReading::NONE) {
    viewState.decoded = HEX_VIEW;
    LayOutPageAfresh(textCellWindow.pageBuf);
  }
  viewState.cpu = space.cpu;
  viewState.linear = space.linear;
  viewState.pagingMode = space.mode;
  viewState.cr3 = space.cr3;
  viewState.lastAddress = space.linear ? space.last : QueryLastAddress();
  viewState.searchEnd = viewState.lastAddress;
  if (viewState.searchStart > viewState.lastAddress) viewState.searchStart = 0;
  pageCache.showAbsent = space.linear;
  const int digits = AddressDigitsFor(viewState.lastAddress);
  const bool resized = digits != pageLayout.digits;
  RelayoutTextCellWindow(digits);
  viewState.viewAddress = std::min(address, LastViewAddress());
  MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
  RenderAddressColumn(textCellWindow.pageBuf, viewState.viewAddress);
  RefreshViewPage(1);
  if (resized) FitFrameToPage();
  ApplyTitle(window);
  ShowPage();
}

// Flashes the refusal of a source without processor state.
void FlashNoProcessorState(HWND owner) {
  ShowStatus(owner, STATUS_NO_PROCESSOR_STATE, STATUS_FLASH);
}

// Shows the chosen CPU's linear space at *linear, or without it at the lowest linear
// address that maps the view's physical address (or at that address), within the new
// limits; false when the device refuses, flashing STATUS_NO_PROCESSOR_STATE over window
// when the source has none.
bool ShowLinearSpace(HWND window, const ULONGLONG* linear) {
  SPACEINFO space = {viewState.cpu, 1, 0, 0, 0, 0};
  const USHORT rc = ChangeSpace(&space);
  if (rc == ERROR_BAD_COMMAND) FlashNoProcessorState(window);
  if (rc != NO_ERROR) return false;
  ULONGLONG lowest = viewState.viewAddress;
  if (!linear) LinearAddressOf(viewState.viewAddress, &lowest);
  SettleView(window, space, linear ? *linear : lowest);
  return true;
}

// The linear address of the view's first byte in the chosen CPU's space: in the physical
// view the one within a table of tables that holds the byte, if one does, else the lowest
// that maps it; the address itself when none maps it or there is no processor state.
ULONGLONG ViewLinearAddress(const TABLESINFO& tables) {
  ULONGLONG linear = viewState.viewAddress;
  if (viewState.linear || TableAddressOf(tables, viewState.viewAddress, &linear)) return linear;
  LinearAddressOf(viewState.viewAddress, &linear);
  return linear;
}

// Ok of the CPU dialog: the choice, or its refusal over the dialog.
void AcceptCpu(HWND dialog) {
  CHAR text[kCpuTextSize] = {};
  WinQueryDlgItemText(dialog, IDC_CPU_ENTRY, kCpuTextSize, text);
  const CpuChoice choice = ReadCpuChoice(text, cpuCount);
  if (choice.kind == CpuChoice::Refuse) {
    ShowStatus(dialog, STATUS_CPU_OUT_OF_RANGE, STATUS_FLASH);
  } else if (choice.kind == CpuChoice::Choose) {
    SPACEINFO space = {choice.cpu, viewState.linear, 0, 0, 0, 0};
    if (ChangeSpace(&space) == NO_ERROR) {
      SettleView(mainWindow.hwndClient, space, viewState.viewAddress);
    }
  }
}

}  // namespace

// Blanks, then digits, then blanks: anything else is no CPU number.
CpuChoice ReadCpuChoice(PCSZ text, ULONG count) {
  while (IsBlank(*text)) ++text;
  if (*text == '\0') return {CpuChoice::Keep, 0};
  ULONG value = 0;
  PCSZ digits = text;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = std::min<ULONG>(value * 10 + static_cast<ULONG>(*text - '0'), count);
  }
  const bool number = text != digits;
  while (IsBlank(*text)) ++text;
  if (!number || *text != '\0' || value >= count) return {CpuChoice::Refuse, 0};
  return {CpuChoice::Choose, static_cast<USHORT>(value)};
}

// The lookups go before and after the change of space, each in the linear space.
void ToggleLinearView(HWND window) {
  ULONG count = 0;
  if (QueryCpuCount(&count) != NO_ERROR) {
    FlashNoProcessorState(window);
    return;
  }
  if (viewState.linear) {
    PhysAddr physical = viewState.viewAddress;
    PhysicalAddressOf(viewState.viewAddress, &physical);
    SPACEINFO space = {viewState.cpu, 0, 0, 0, 0, 0};
    if (ChangeSpace(&space) == NO_ERROR) SettleView(window, space, physical);
    return;
  }
  ShowLinearSpace(window, nullptr);
}

// Asks the device for the tables once; a source without processor state has none and is
// read in its physical space in legacy mode. From the physical view the decoded page goes
// to a table's own linear address of the view's bytes where a table holds them.
void ToggleDecodedView(HWND window) {
  TABLESINFO tables = {};
  const bool state = QueryTables(&tables) == NO_ERROR;
  const ULONGLONG linear = state ? ViewLinearAddress(tables) : viewState.viewAddress;
  const DecodedReading inside = state ? TableHolding(tables, linear) : DecodedReading::NONE;
  const DecodedChoice choice =
      NextDecodedChoice(viewState.decoded.reading, viewState.decoded.fromRegister, inside);
  if (choice.reading == DecodedReading::NONE) {
    EndDecodedView(window);
    ShowPage();
    return;
  }
  if (state && !viewState.linear && !ShowLinearSpace(window, &linear)) return;
  BeginDecodedView(DecodedViewFor(choice, tables, viewState.viewAddress));
  ApplyTitle(window);
  ShowPage();
}

// The count is asked before the dialog, which names the range.
void ChooseCpu(HWND window) {
  if (QueryCpuCount(&cpuCount) != NO_ERROR) {
    FlashNoProcessorState(window);
    return;
  }
  RunModalDialog(window, IDD_CPUENTRY, CPUENTRYDLG);
}

// The physical view first finds the linear address it walks.
void ShowWalk(HWND window) {
  ULONGLONG linear = viewState.viewAddress;
  USHORT rc = viewState.linear ? NO_ERROR : LinearAddressOf(viewState.viewAddress, &linear);
  WALKINFO walk = {};
  if (rc == NO_ERROR) rc = WalkLinearAddress(linear, &walk);
  if (rc == ERROR_FILE_NOT_FOUND) {
    ShowStatus(window, STATUS_NOT_MAPPED, STATUS_FLASH);
  } else if (rc != NO_ERROR) {
    FlashNoProcessorState(window);
  } else {
    RunInformationBox(window, WalkText(linear, walk).c_str());
  }
}

// Names the range and shows the chosen CPU; every Ok ends the dialog with 1.
MRESULT EXPENTRY CPUENTRYDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      const std::string prompt = "CPU number (0 to " + std::to_string(cpuCount - 1) + "):";
      WinSetDlgItemText(hwnd, IDC_CPU_LABEL, prompt.c_str());
      WinSendMsg(WinWindowFromID(hwnd, IDC_CPU_ENTRY), EM_SETTEXTLIMIT,
                 MPFROMSHORT(kCpuTextLimit), 0);
      WinSetDlgItemText(hwnd, IDC_CPU_ENTRY, std::to_string(viewState.cpu).c_str());
      return 0;
    }
    case WM_COMMAND:
      EndEntryDialog(hwnd, SHORT1FROMMP(mp1), AcceptCpu);
      return 0;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
