// Start-up, the client window procedure and the frame subclass.
#include "ui/main_window.h"

#include "core/decoded_view.h"
#include "core/reference_view.h"
#include "core/run_state.h"
#include "core/title.h"
#include "core/view_state.h"
#include "display/text_cell_window.h"
#include "res/quandrel.h"
#include "ui/commands.h"
#include "ui/hex_text.h"
#include "ui/status_box.h"

constexpr MainWindow INITIAL_MAIN_WINDOW = {0, 0, 0, 0, nullptr, 0, 0};
MainWindow mainWindow = INITIAL_MAIN_WINDOW;

const CHAR START_UP_FAILURE_TEXT[] =
    "QUANDREL cannot run unless the device driver KESTRIN.SYS is installed.  "
    "To install it follow this procedure:\n"
    "(1) copy KESTRIN.SYS to the root directory of drive C:.\n"
    "(2) Edit CONFIG.SYS to include the line, \"DEVICE=C:\\KESTRIN.SYS\".\n"
    "(3) Reboot the system.\n";

namespace {

const CHAR kClassName[] = "Quandrel";
const CHAR kTitle[] = "Quandrel";

// Title bar, system menu, menu, sizing border, minimize button, vertical scroll bar and
// a task-list entry.
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER |
                              FCF_MINBUTTON | FCF_VERTSCROLL | FCF_TASKLIST;

// Disables the fifth item of the system menu's pull-down each time the system menu is
// about to be shown; other menus are left alone.
void ApplySystemMenuRule(HWND hwnd, USHORT menuId) {
  HWND sysMenu = WinWindowFromID(WinQueryWindow(hwnd, QW_PARENT, FALSE), FID_SYSMENU);
  USHORT topId = SHORT1FROMMR(WinSendMsg(sysMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), 0));
  if (menuId != topId) return;
  MENUITEM top = {};
  WinSendMsg(sysMenu, MM_QUERYITEM, MPFROM2SHORT(topId, FALSE), MPFROMP(&top));
  HWND pulldown = top.hwndSubMenu;
  USHORT itemId = SHORT1FROMMR(WinSendMsg(pulldown, MM_ITEMIDFROMPOSITION, MPFROMSHORT(4), 0));
  MENUITEM item = {};
  WinSendMsg(pulldown, MM_QUERYITEM, MPFROM2SHORT(itemId, FALSE), MPFROMP(&item));
  item.afAttribute |= MIA_DISABLED;
  WinSendMsg(pulldown, MM_SETITEM, MPFROMSHORT(0), MPFROMP(&item));
}

// The value of the start address's variable, or null when it is unset.
PCSZ StartAddressSetting() {
  PSZ value = nullptr;
  return DosScanEnv("QUANDREL_ADDRESS", &value) == NO_ERROR ? value : nullptr;
}

// Gives the frame the program's name as its title when the platform left it without one.
void SetTitleIfEmpty() {
  CHAR text[2] = {};
  if (WinQueryWindowText(mainWindow.hwndFrame, sizeof text, text) == 0) {
    WinSetWindowText(mainWindow.hwndFrame, kTitle);
  }
}

}  // namespace

// The frame's rectangle from the client's, its size kept as the tracking limit.
void FitFrameToPage() {
  RECTL desktop = {};
  WinQueryWindowRect(WinQueryDesktopWindow(mainWindow.hab, 0), &desktop);
  RECTL rect = CentredClientRect(desktop, ClientCxFor(pageLayout));
  WinCalcFrameRect(mainWindow.hwndFrame, &rect, FALSE);
  mainWindow.frameCx = static_cast<SHORT>(rect.xRight - rect.xLeft);
  mainWindow.frameCy = static_cast<SHORT>(rect.yTop - rect.yBottom);
  WinSetWindowPos(mainWindow.hwndFrame, HWND_TOP, static_cast<SHORT>(rect.xLeft),
                  static_cast<SHORT>(rect.yBottom), mainWindow.frameCx, mainWindow.frameCy,
                  SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_ACTIVATE);
}

// The centre in signed 16-bit arithmetic, the quotients truncated toward zero.
RECTL CentredClientRect(const RECTL& desktop, SHORT clientCx) {
  SHORT width = static_cast<SHORT>(desktop.xRight);
  SHORT height = static_cast<SHORT>(desktop.yTop);
  SHORT x = static_cast<SHORT>((width - clientCx) / 2);
  SHORT y = static_cast<SHORT>((height - CLIENT_CY) / 2);
  return {x, y, x + clientCx, y + CLIENT_CY};
}

// An address past the highest view address is refused as the address entry refuses it.
StartAddress StartAddressFor(PCSZ value, PhysAddr lastView) {
  PhysAddr address = 0;
  if (!value || !ScanHexAddress(value, &address)) return {0, false};
  if (address > lastView) return {0, true};
  return {address, false};
}

// Builds the running program, or reports why it cannot run.
USHORT StartUp() {
  if (OpenMemoryDevice() != NO_ERROR) {
    ShowErrorBox(HWND_DESKTOP, START_UP_FAILURE_TEXT);
    return 0;
  }
  viewState.lastAddress = QueryLastAddress();
  viewState.searchEnd = viewState.lastAddress;
  ReadReferenceInfo();
  const StartAddress start = StartAddressFor(StartAddressSetting(), LastViewAddress());
  viewState.viewAddress = start.address;
  if (!WinRegisterClass(mainWindow.hab, kClassName, WNDPROC, CS_SIZEREDRAW | CS_SYNCPAINT, 0)) {
    return 0;
  }
  ULONG flags = kFrameFlags;
  mainWindow.hwndFrame =
      WinCreateStdWindow(HWND_DESKTOP, FS_ICON | FS_ACCELTABLE, &flags, kClassName, nullptr, 0, 0,
                         IDR_MAIN, &mainWindow.hwndClient);
  SetTitleIfEmpty();
  FitFrameToPage();
  WinShowWindow(mainWindow.hwndFrame, TRUE);
  mainWindow.oldFrameProc = WinSubclassWindow(mainWindow.hwndFrame, FRAMESUBWNDPROC);
  // The Live menu items, the scroll bar, then the refresh timer: the view is Live from here on.
  ApplyRunEvent(mainWindow.hwndClient, RunEvent::FrameBuilt);
  WinSendMsg(WinWindowFromID(mainWindow.hwndFrame, FID_VERTSCROLL), SBM_SETSCROLLBAR,
             MPFROMSHORT(8), MPFROM2SHORT(0, 16));
  if (start.refused) ShowStatus(mainWindow.hwndClient, STATUS_OUT_OF_RANGE, STATUS_FLASH);
  ApplyRunEvent(mainWindow.hwndClient, RunEvent::StartUp);
  // The first page was drawn as the window was made; the reference's differences join it.
  if (referenceView.info.set) RefreshViewPage(0);
  ApplyTitle(mainWindow.hwndClient);
  return 1;
}

// Routes each message of the client window; everything not listed goes to the default.
MRESULT EXPENTRY WNDPROC(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      CreateTextCellWindow(hwnd, AddressDigitsFor(viewState.lastAddress), &viewState.viewAddress,
                           &viewState.viewPtr);
      return 0;
    case WM_DESTROY:
      ApplyRunEvent(hwnd, RunEvent::Destroy);
      MemoryDeviceRequest(DEVFN_UNMAP, &viewState.viewPtr, &viewState.viewAddress);
      ReleaseReferenceWindows();
      CloseMemoryDevice();
      return 0;
    case WM_SIZE:
      WinDefAVioWindowProc(hwnd, msg, mp1, mp2);
      return 0;
    case WM_ACTIVATE:
      if (SHORT1FROMMP(mp1) && SHORT2FROMMP(mp1)) WinSetFocus(HWND_DESKTOP, hwnd);
      return 0;
    case WM_SETFOCUS:
    case WM_HSCROLL:
    case WM_ERASEBACKGROUND:
      return 0;
    case WM_COMMAND:
      DispatchCommand(hwnd, SHORT1FROMMP(mp1));
      return 0;
    case WM_PAINT:
      PaintPage(hwnd);
      return 0;
    case WM_TIMER:
      if (SHORT1FROMMP(mp1) == ID_TIMER_REFRESH) RefreshTick(hwnd);
      return 0;
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    case WM_VSCROLL:
      HandleVScroll(hwnd, SHORT2FROMMP(mp2));
      return 0;
    case WM_INITMENU:
      ApplySystemMenuRule(hwnd, SHORT1FROMMP(mp1));
      return 0;
    case WM_CHAR:
      HandleCharKey(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp2));
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// The tracking rule: an 8-pixel grid and the start-up size as the largest size.
MRESULT EXPENTRY FRAMESUBWNDPROC(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  MRESULT result = mainWindow.oldFrameProc(hwnd, msg, mp1, mp2);
  if (msg != WM_QUERYTRACKINFO || !LONGFROMMR(result)) return result;
  PTRACKINFO track = static_cast<PTRACKINFO>(PVOIDFROMMP(mp2));
  track->cxGrid = 8;
  track->cyGrid = 8;
  track->ptlMaxTrackSize.x = mainWindow.frameCx;
  track->ptlMaxTrackSize.y = mainWindow.frameCy;
  track->fs |= TF_GRID;
  return MRFROMSHORT(TRUE);
}
