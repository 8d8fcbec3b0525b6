// A client window and a frame subclass that use the window manager the way the viewer
// does: a 16 x 73 text-cell page, focus on activation, the system-menu rule, the
// tracking rule and quitting on close. The frame tests check the message forms that
// the viewer relies on through it.
#ifndef QUANDREL_TESTS_OS2_PMWIN_PROGRAM_LIKE_H
#define QUANDREL_TESTS_OS2_PMWIN_PROGRAM_LIKE_H

#include <os2.h>

#include <cstdio>

#include "test_resources.h"
#include "wm_harness.h"

namespace wmtest {

struct ProgramState {
  HWND frame = 0;
  HWND client = 0;
  HVPS hvps = 0;
  PFNWP old_frame_proc = nullptr;
  SHORT frame_cx = 0;
  SHORT frame_cy = 0;
};

inline ProgramState& Program() {
  static ProgramState p;
  return p;
}

// The system-menu rule: each time the system menu opens, its fifth item is disabled.
inline void DisableFifthSystemMenuItem(HWND client, USHORT menu_id) {
  HWND sys = WinWindowFromID(WinQueryWindow(client, QW_PARENT, FALSE), FID_SYSMENU);
  USHORT top = SHORT1FROMMR(WinSendMsg(sys, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), MPVOID));
  if (top != menu_id) return;
  MENUITEM item;
  WinSendMsg(sys, MM_QUERYITEM, MPFROM2SHORT(top, FALSE), MPFROMP(&item));
  HWND pull_down = item.hwndSubMenu;
  USHORT fifth =
      SHORT1FROMMR(WinSendMsg(pull_down, MM_ITEMIDFROMPOSITION, MPFROMSHORT(4), MPVOID));
  MENUITEM fifth_item;
  WinSendMsg(pull_down, MM_QUERYITEM, MPFROM2SHORT(fifth, FALSE), MPFROMP(&fifth_item));
  fifth_item.afAttribute |= MIA_DISABLED;
  WinSendMsg(pull_down, MM_SETITEM, MPFROM2SHORT(0, FALSE), MPFROMP(&fifth_item));
}

// The page: row r reads "Row rr" followed by letters, black on bright white.
inline void FillPage(HVPS hvps) {
  PBYTE buf = nullptr;
  USHORT len = 0;
  VioGetBuf(&buf, &len, hvps);
  for (USHORT i = 1; i < len; i += 2) buf[i] = 0xF0;
  for (USHORT row = 0; row < 16; ++row) {
    char text[74];
    std::snprintf(text, sizeof text, "Row %02u %-65.65s", row,
                  "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.....");
    VioWrtCharStr(text, 73, row, 0, hvps);
  }
}

inline MRESULT EXPENTRY ProgramClientProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  TraceState& t = Trace();
  if (t.recording) t.lines.push_back(Describe(hwnd, msg, mp1, mp2));
  ProgramState& p = Program();
  switch (msg) {
    case WM_CREATE: {
      HDC hdc = WinOpenWindowDC(hwnd);
      VioCreatePS(&p.hvps, 16, 73, 0, 1, 0);
      VioAssociate(hdc, p.hvps);
      VioSetDeviceCellSize(8, 8, p.hvps);
      VIOCURSORINFO cursor = {6, 7, 0, 0xFFFF};
      VioSetCurType(&cursor, p.hvps);
      VIOINTENSITY intensity = {6, 2, 1};
      VioSetState(&intensity, p.hvps);
      FillPage(p.hvps);
      return 0;
    }
    case WM_ACTIVATE:
      if (SHORT1FROMMP(mp1) && SHORT2FROMMP(mp1)) WinSetFocus(HWND_DESKTOP, hwnd);
      return 0;
    case WM_INITMENU:
      DisableFifthSystemMenuItem(hwnd, SHORT1FROMMP(mp1));
      return 0;
    case WM_PAINT: {
      RECTL r;
      HPS hps = WinBeginPaint(hwnd, 0, &r);
      VioShowPS(16, 73, 0, p.hvps);
      WinEndPaint(hps);
      return 0;
    }
    case WM_SIZE:
      WinDefAVioWindowProc(hwnd, msg, mp1, mp2);
      return 0;
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
      return 0;
    case WM_ERASEBACKGROUND:
    case WM_CHAR:
    case WM_COMMAND:
    case WM_VSCROLL:
    case WM_TIMER:
    case WM_SETFOCUS:
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// The tracking rule: an 8-pixel grid and the start-up size as the maximum.
inline MRESULT EXPENTRY ProgramFrameProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  ProgramState& p = Program();
  if (msg != WM_QUERYTRACKINFO) return p.old_frame_proc(hwnd, msg, mp1, mp2);
  Trace().lines.push_back(Describe(hwnd, msg, mp1, mp2));
  if (!p.old_frame_proc(hwnd, msg, mp1, mp2)) return MRFROMSHORT(FALSE);
  auto* ti = static_cast<PTRACKINFO>(PVOIDFROMMP(mp2));
  ti->cxGrid = 8;
  ti->cyGrid = 8;
  ti->ptlMaxTrackSize.x = p.frame_cx;
  ti->ptlMaxTrackSize.y = p.frame_cy;
  ti->fs |= TF_GRID;
  return MRFROMSHORT(TRUE);
}

// Builds the main window as the viewer's start-up does: class, frame with flags
// 0x85F, centred 584 x 128 client, placed, activated, shown, subclassed.
inline void StartLikeTheProgram(HAB hab, bool subclass = true) {
  ProgramState& p = Program();
  p = ProgramState{};
  WinRegisterClass(hab, "Quandrel", ProgramClientProc, CS_SIZEREDRAW | CS_SYNCPAINT, 0);
  ULONG flags = 0x0000085F;
  p.frame = WinCreateStdWindow(HWND_DESKTOP, FS_ICON | FS_ACCELTABLE, &flags, "Quandrel",
                               nullptr, 0, kModule, kMainId, &p.client);
  Trace().names[p.frame] = "frame";
  Trace().names[p.client] = "client";
  RECTL desk;
  WinQueryWindowRect(WinQueryDesktopWindow(hab, 0), &desk);
  SHORT x = static_cast<SHORT>((static_cast<SHORT>(desk.xRight) - 584) / 2);
  SHORT y = static_cast<SHORT>((static_cast<SHORT>(desk.yTop) - 128) / 2);
  RECTL r = {x, y, x + 584, y + 128};
  WinCalcFrameRect(p.frame, &r, FALSE);
  p.frame_cx = static_cast<SHORT>(r.xRight - r.xLeft);
  p.frame_cy = static_cast<SHORT>(r.yTop - r.yBottom);
  WinSetWindowPos(p.frame, HWND_TOP, static_cast<SHORT>(r.xLeft), static_cast<SHORT>(r.yBottom),
                  p.frame_cx, p.frame_cy, SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_ACTIVATE);
  WinShowWindow(p.frame, TRUE);
  if (subclass) p.old_frame_proc = WinSubclassWindow(p.frame, ProgramFrameProc);
  HWND menu = WinWindowFromID(p.frame, FID_MENU);
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kStopScan, TRUE),
             MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kUnfreeze, TRUE),
             MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  WinSendMsg(WinWindowFromID(p.frame, FID_VERTSCROLL), SBM_SETSCROLLBAR, MPFROMSHORT(8),
             MPFROM2SHORT(0, 16));
}

}  // namespace wmtest

#endif  // QUANDREL_TESTS_OS2_PMWIN_PROGRAM_LIKE_H
