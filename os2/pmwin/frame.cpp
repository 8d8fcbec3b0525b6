// Frame windows: WinCreateStdWindow, WinCalcFrameRect, the frame class (WC_FRAME) with
// its frame controls, system commands, minimizing and restoring, and the title bar
// (WC_TITLEBAR).
// Leaves out: the maximize button and the horizontal scroll bar (FCF_MAXBUTTON and
// FCF_HORZSCROLL make nothing), shell positioning and owner-relative moving.
#include "frame.h"

#include <algorithm>

#include "classes.h"
#include "menu.h"
#include "menu_mode.h"
#include "track.h"
#include "wm_state.h"

namespace os2 {
namespace {

// The system menu: one top-level item whose pull-down holds the usual commands.
const MenuTemplate kTaskListTemplate = {437, nullptr, 0};
const MenuItemTemplate kSysPullDownItems[] = {
    {MIS_TEXT | MIS_SYSCOMMAND, 0, SC_RESTORE, "~Restore\tAlt+F5", nullptr},
    {MIS_TEXT | MIS_SYSCOMMAND, 0, SC_MOVE, "~Move\tAlt+F7", nullptr},
    {MIS_TEXT | MIS_SYSCOMMAND, 0, SC_SIZE, "~Size\tAlt+F8", nullptr},
    {MIS_TEXT | MIS_SYSCOMMAND, 0, SC_MINIMIZE, "Mi~nimize\tAlt+F9", nullptr},
    {MIS_TEXT | MIS_SYSCOMMAND, 0, SC_MAXIMIZE, "Ma~ximize", nullptr},
    {MIS_SEPARATOR, 0, 0, "", nullptr},
    {MIS_TEXT | MIS_SYSCOMMAND, 0, SC_CLOSE, "~Close\tAlt+F4", nullptr},
    {MIS_SEPARATOR, 0, 0, "", nullptr},
    {MIS_TEXT | MIS_SUBMENU, 0, SC_TASKMANAGER, "~Window list", &kTaskListTemplate},
};
const MenuTemplate kSysPullDown = {437, kSysPullDownItems, 9};
const MenuItemTemplate kSysMenuItems[] = {
    {MIS_BITMAP | MIS_SUBMENU | MIS_SYSCOMMAND, 0, SC_SYSMENU, "", &kSysPullDown},
};
const MenuTemplate kSysMenu = {437, kSysMenuItems, 1};
const MenuItemTemplate kMinItems[] = {
    {MIS_BITMAP | MIS_SYSCOMMAND, 0, SC_MINIMIZE, "", nullptr},
};
const MenuTemplate kMinButton = {437, kMinItems, 1};

// The minimized frame: an icon of 8 x 4 cells above a row for the title.
constexpr int kIconSlotCols = 10;
constexpr int kIconSlotRows = 5;
constexpr int kIconCols = 8;
constexpr int kIconRows = 4;

// The frame state of a frame window, or nullptr.
FrameData* DataOf(HWND frame) { return ControlDataOf<FrameData>(frame); }

// Sets or clears MIA_DISABLED of a system menu item.
void EnableSysItem(HWND sys, USHORT id, bool enabled) {
  WinSendMsg(sys, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
             MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
}

// Places the frame controls and the client in the frame's rectangle.
void FormatFrame(HWND frame) {
  Window* w = FindWindow(frame);
  if (!w || (w->style & WS_MINIMIZED)) return;
  FrameInsets in = InsetsOf(frame);
  LONG b = in.left;
  LONG top = w->cy - b;
  auto place = [&](USHORT id, LONG x, LONG y, LONG cx, LONG cy) {
    if (HWND c = WinWindowFromID(frame, id)) {
      WinSetWindowPos(c, 0, static_cast<SHORT>(x), static_cast<SHORT>(y),
                      static_cast<SHORT>(std::max<LONG>(cx, 0)),
                      static_cast<SHORT>(std::max<LONG>(cy, 0)), SWP_MOVE | SWP_SIZE);
    }
  };
  bool sys = WinWindowFromID(frame, FID_SYSMENU) != 0;
  bool min = WinWindowFromID(frame, FID_MINMAX) != 0;
  bool title_row = sys || min || WinWindowFromID(frame, FID_TITLEBAR);
  if (title_row) {
    top -= kCellPx;
    place(FID_SYSMENU, b, top, kCellPx, kCellPx);
    place(FID_MINMAX, w->cx - b - kCellPx, top, kCellPx, kCellPx);
    LONG left = b + (sys ? kCellPx : 0);
    place(FID_TITLEBAR, left, top, w->cx - b - (min ? kCellPx : 0) - left, kCellPx);
  }
  if (WinWindowFromID(frame, FID_MENU)) {
    top -= kCellPx;
    place(FID_MENU, b, top, w->cx - 2 * b, kCellPx);
  }
  LONG client_cy = w->cy - in.top - in.bottom;
  place(FID_VERTSCROLL, w->cx - b - kCellPx, in.bottom, kCellPx, client_cy);
  place(FID_CLIENT, in.left, in.bottom, w->cx - in.left - in.right, client_cy);
}

// Makes the frame controls that the creation flags ask for.
void CreateFrameControls(HWND frame, const FRAMECDATA* cd) {
  Window* w = FindWindow(frame);
  auto data = std::make_unique<FrameData>();
  FrameData* fd = data.get();
  SetControlData(frame, std::move(data));
  ULONG fcf = cd ? cd->flCreateFlags : 0;
  HMODULE hmod = cd ? cd->hmodResources : 0;
  USHORT id = cd ? cd->idResources : 0;
  fd->fcf = fcf;
  if (fcf & FCF_SIZEBORDER) w->style |= FS_SIZEBORDER;
  if (fcf & FCF_DLGBORDER) w->style |= FS_DLGBORDER;
  if (fcf & FCF_BORDER) w->style |= FS_BORDER;
  if (fcf & FCF_SYSMENU) {
    HWND sys = CreateMenuWindow(frame, frame, FID_SYSMENU, MenuKind::SystemMenu, &kSysMenu, frame);
    HWND holder = 0;
    int index = -1;
    if (FindMenuItem(sys, SC_TASKMANAGER, true, &holder, &index)) {
      HWND list = ControlDataOf<MenuData>(holder)->items[index].submenu;
      if (MenuData* d = ControlDataOf<MenuData>(list)) d->task_list = true;
    }
  }
  if (fcf & FCF_TITLEBAR) {
    WinCreateWindow(frame, WC_TITLEBAR, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_TITLEBAR,
                    nullptr, nullptr);
  }
  if (fcf & FCF_MINBUTTON) {
    CreateMenuWindow(frame, frame, FID_MINMAX, MenuKind::MinMax, &kMinButton, frame);
  }
  if (fcf & FCF_MENU) {
    auto* tmpl = static_cast<const MenuTemplate*>(FindResource(hmod, RT_MENU, id));
    if (tmpl) CreateMenuWindow(frame, frame, FID_MENU, MenuKind::Bar, tmpl, frame);
  }
  if (fcf & FCF_VERTSCROLL) {
    WinCreateWindow(frame, WC_SCROLLBAR, "", WS_VISIBLE | SBS_VERT, 0, 0, 0, 0, frame, HWND_TOP,
                    FID_VERTSCROLL, nullptr, nullptr);
  }
  if ((w->style & FS_ACCELTABLE) || (fcf & FCF_ACCELTABLE)) {
    fd->accel = static_cast<const AccelTableTemplate*>(FindResource(hmod, RT_ACCELTABLE, id));
  }
  if ((w->style & FS_ICON) || (fcf & FCF_ICON)) {
    auto* ptr = static_cast<const PointerTemplate*>(FindResource(hmod, RT_POINTER, id));
    fd->has_icon = ptr && DecodePointer(*ptr, &fd->icon);
  }
  UpdateSystemMenu(frame);
  FormatFrame(frame);
}

// Fills in the frame's own tracking limits: its border, a one-pixel grid, one cell per
// arrow key, the desktop as boundary and maximum, and room for the title row.
void FillTrackInfo(HWND frame, USHORT fs, TRACKINFO* ti) {
  Window* w = FindWindow(frame);
  FrameInsets in = InsetsOf(frame);
  const screens::DesktopSize& d = Wm().desktop;
  *ti = {};
  ti->cxBorder = static_cast<SHORT>(in.left);
  ti->cyBorder = static_cast<SHORT>(in.bottom);
  ti->cxGrid = 1;
  ti->cyGrid = 1;
  ti->cxKeyboard = kCellPx;
  ti->cyKeyboard = kCellPx;
  ti->rclTrack = {w->x, w->y, w->x + w->cx, w->y + w->cy};
  ti->rclBoundary = {0, 0, d.width_px, d.height_px};
  ti->ptlMinTrackSize = {in.left + in.right + 4 * kCellPx, in.top + in.bottom};
  ti->ptlMaxTrackSize = {d.width_px, d.height_px};
  ti->fs = fs;
}

// The first icon slot along the bottom of the desktop that no minimized frame uses.
int FreeIconSlot() {
  for (int slot = 0;; ++slot) {
    bool used = false;
    for (HWND top : FindWindow(HWND_DESKTOP)->children) {
      FrameData* fd = DataOf(top);
      if (fd && fd->icon_slot == slot) used = true;
    }
    if (!used) return slot;
  }
}

// The sizing edges of a press on a frame's border cell, or 0.
USHORT BorderEdges(HWND frame, POINTL pt) {
  Window* w = FindWindow(frame);
  if (!(w->style & FS_SIZEBORDER)) return 0;
  CellRect cells = CellsOfRect(DesktopRectOf(frame), true);
  int col = 0, row = 0;
  WindowCellOfPoint(frame, pt, &col, &row);
  USHORT fs = 0;
  if (col == 0) fs |= TF_LEFT;
  if (col == cells.cols - 1) fs |= TF_RIGHT;
  if (row == 0) fs |= TF_TOP;
  if (row == cells.rows - 1) fs |= TF_BOTTOM;
  return fs;
}

// True for the WM_CHAR of a press of Enter (either Enter key).
bool IsEnterPress(MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  USHORT vk = SHORT2FROMMP(mp2);
  return (fs & KC_VIRTUALKEY) && !(fs & KC_KEYUP) && (vk == VK_ENTER || vk == VK_NEWLINE);
}

// Carries out a system command.
void SysCommand(HWND frame, USHORT cmd) {
  Window* w = FindWindow(frame);
  bool minimized = (w->style & WS_MINIMIZED) != 0;
  switch (cmd) {
    case SC_CLOSE:
      WinSendMsg(frame, WM_CLOSE, MPVOID, MPVOID);
      break;
    case SC_MOVE:
      StartTracking(frame, TF_MOVE, false, {0, 0});
      break;
    case SC_SIZE:
      if (!minimized && (w->style & FS_SIZEBORDER)) {
        StartTracking(frame, TF_RIGHT | TF_BOTTOM, false, {0, 0});
      }
      break;
    case SC_MINIMIZE:
      WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MINIMIZE);
      break;
    case SC_MAXIMIZE:
      WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
      break;
    case SC_RESTORE:
      WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE);
      break;
    case SC_SYSMENU:
      OpenSystemMenu(frame);
      break;
    default:
      break;
  }
}

}  // namespace

// Adds up the cells that a frame's decorations take on each side.
FrameInsets InsetsFor(bool border, bool title_row, bool menu, bool vscroll, bool hscroll) {
  LONG b = border ? kCellPx : 0;
  FrameInsets in;
  in.left = b;
  in.right = b + (vscroll ? kCellPx : 0);
  in.bottom = b + (hscroll ? kCellPx : 0);
  in.top = b + (title_row ? kCellPx : 0) + (menu ? kCellPx : 0);
  return in;
}

// The insets of a frame from its border style and frame controls.
FrameInsets InsetsOf(HWND frame) {
  Window* w = FindWindow(frame);
  if (!w) return {};
  bool border = (w->style & (FS_SIZEBORDER | FS_DLGBORDER | FS_BORDER)) != 0;
  bool title_row = WinWindowFromID(frame, FID_TITLEBAR) || WinWindowFromID(frame, FID_SYSMENU) ||
                   WinWindowFromID(frame, FID_MINMAX);
  return InsetsFor(border, title_row, WinWindowFromID(frame, FID_MENU) != 0,
                   WinWindowFromID(frame, FID_VERTSCROLL) != 0,
                   WinWindowFromID(frame, FID_HORZSCROLL) != 0);
}

// True for a window of class WC_FRAME.
bool IsFrameWindow(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  return w && w->cls == FindClass(WC_FRAME);
}

// Enables the system menu items that the frame's state allows.
void UpdateSystemMenu(HWND frame) {
  HWND sys = WinWindowFromID(frame, FID_SYSMENU);
  Window* w = FindWindow(frame);
  FrameData* fd = DataOf(frame);
  if (!sys || !w || !fd) return;
  bool minimized = (w->style & WS_MINIMIZED) != 0;
  bool normal = !minimized && !fd->maximized;
  EnableSysItem(sys, SC_RESTORE, !normal);
  EnableSysItem(sys, SC_MOVE, !fd->maximized);
  EnableSysItem(sys, SC_SIZE, normal && (w->style & FS_SIZEBORDER));
  EnableSysItem(sys, SC_MINIMIZE, (fd->fcf & FCF_MINBUTTON) && !minimized);
}

// Minimizes to an icon, maximizes to the desktop, or restores the frame.
void FrameMinMax(HWND frame, USHORT fs) {
  Window* w = FindWindow(frame);
  FrameData* fd = DataOf(frame);
  if (!w || !fd) return;
  WmState& s = Wm();
  bool minimized = (w->style & WS_MINIMIZED) != 0;
  RECTL now = {w->x, w->y, w->cx, w->cy};
  if (fs & SWP_MINIMIZE) {
    if (minimized) return;
    if (!fd->maximized) fd->restore = now;
    fd->maximized = false;
    w->style = (w->style & ~WS_MAXIMIZED) | WS_MINIMIZED;
    int slot = FreeIconSlot();
    fd->icon_slot = slot;
    const screens::DesktopSize& d = s.desktop;
    int col = 1 + slot * (kIconSlotCols + 1);
    int row = d.rows - 1 - kIconSlotRows;
    w->x = col * kCellPx;
    w->y = d.height_px - (row + kIconSlotRows) * kCellPx;
    w->cx = kIconSlotCols * kCellPx;
    w->cy = kIconSlotRows * kCellPx;
    if (s.focus && s.focus != frame && IsWithin(s.focus, frame)) {
      w->last_focus = s.focus;
      SetFocusWindow(frame);
    }
  } else if (fs & SWP_MAXIMIZE) {
    if (fd->maximized) return;
    if (!minimized) fd->restore = now;
    w->style = (w->style & ~WS_MINIMIZED) | WS_MAXIMIZED;
    fd->maximized = true;
    WinSetWindowPos(frame, 0, 0, 0, static_cast<SHORT>(s.desktop.width_px),
                    static_cast<SHORT>(s.desktop.height_px), SWP_MOVE | SWP_SIZE);
    InvalidateWindow(frame, true);
  } else if (fs & SWP_RESTORE) {
    RECTL r = fd->restore;
    if (minimized) {
      w->style &= ~WS_MINIMIZED;
      fd->icon_slot = -1;
      w->x = r.xLeft;
      w->y = r.yBottom;
      w->cx = r.xRight;
      w->cy = r.yTop;
      FormatFrame(frame);
      if (s.focus == frame && w->last_focus && IsWithin(w->last_focus, frame)) {
        SetFocusWindow(w->last_focus);
      }
    } else if (fd->maximized) {
      fd->maximized = false;
      w->style &= ~WS_MAXIMIZED;
      WinSetWindowPos(frame, 0, static_cast<SHORT>(r.xLeft), static_cast<SHORT>(r.yBottom),
                      static_cast<SHORT>(r.xRight), static_cast<SHORT>(r.yTop),
                      SWP_MOVE | SWP_SIZE);
    } else {
      return;
    }
    InvalidateWindow(frame, true);
  }
  UpdateSystemMenu(frame);
}

// Restores, shows, raises and activates a frame.
void SwitchToFrame(HWND frame) {
  Window* w = FindWindow(frame);
  if (!w) return;
  if (w->style & WS_MINIMIZED) FrameMinMax(frame, SWP_RESTORE);
  WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
}

// The frame window procedure: frame controls, layout, messages passed to the client, system commands, tracking.
MRESULT EXPENTRY FrameWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  HWND client = WinWindowFromID(hwnd, FID_CLIENT);
  switch (msg) {
    case WM_CREATE:
      CreateFrameControls(hwnd, static_cast<const FRAMECDATA*>(PVOIDFROMMP(mp1)));
      return 0;
    case WM_SIZE:
      FormatFrame(hwnd);
      return 0;
    case WM_PAINT: {
      RECTL rcl;
      HPS hps = WinBeginPaint(hwnd, 0, nullptr);
      if (client && WinQueryWindowRect(client, &rcl)) {
        Window* c = FindWindow(client);
        rcl = {c->x, c->y, c->x + c->cx, c->y + c->cy};
        WinSendMsg(client, WM_ERASEBACKGROUND, MPFROMLONG(hps), MPFROMP(&rcl));
      }
      WinEndPaint(hps);
      return 0;
    }
    case WM_COMMAND:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_INITMENU:
      return client ? WinSendMsg(client, msg, mp1, mp2) : 0;
    case WM_ACTIVATE:
      if (client) WinSendMsg(client, msg, mp1, mp2);
      return 0;
    case WM_CLOSE:
      if (client) return WinSendMsg(client, msg, mp1, mp2);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SYSCOMMAND:
      SysCommand(hwnd, SHORT1FROMMP(mp1));
      return 0;
    case WM_QUERYTRACKINFO:
      if (!PVOIDFROMMP(mp2)) return MRFROMSHORT(FALSE);
      FillTrackInfo(hwnd, SHORT1FROMMP(mp1), static_cast<PTRACKINFO>(PVOIDFROMMP(mp2)));
      return MRFROMSHORT(TRUE);
    case WM_BUTTON1DOWN: {
      Window* w = FindWindow(hwnd);
      POINTL pt = {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
      if (w->style & WS_MINIMIZED) {
        OpenSystemMenu(hwnd);
      } else if (USHORT edges = BorderEdges(hwnd, pt)) {
        StartTracking(hwnd, edges, true, WindowToDesktop(hwnd, pt));
      }
      return 0;
    }
    case WM_BUTTON1DBLCLK:
      if (FindWindow(hwnd)->style & WS_MINIMIZED) {
        WinSendMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
      }
      return 0;
    case WM_CHAR:
      if ((FindWindow(hwnd)->style & WS_MINIMIZED) && IsEnterPress(mp1, mp2)) {
        WinSendMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return MRFROMSHORT(TRUE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_ERASEBACKGROUND:
      return MRFROMSHORT(FALSE);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Draws a frame's background and border, or its icon while minimized.
void PaintFrame(HWND hwnd, CellCanvas& canvas) {
  Window* w = FindWindow(hwnd);
  FrameData* fd = DataOf(hwnd);
  if (!w) return;
  if (w->style & WS_MINIMIZED) {
    canvas.Clear(0x20, kAttrDesktop);
    if (fd && fd->has_icon) {
      DrawIcon(canvas, 1, 0, kIconCols, kIconRows, fd->icon, kAttrDesktop);
    } else {
      canvas.Box(1, 0, kIconCols, kIconRows, BoxLine::Single, kAttrBorder);
    }
    std::string title = w->text.substr(0, kIconSlotCols);
    int col = (kIconSlotCols - static_cast<int>(title.size())) / 2;
    uint8_t attr = ActiveWindow() == hwnd ? kAttrTitleActive : kAttrDesktop;
    canvas.Text(col, kIconRows, title, attr);
    return;
  }
  bool dialog = (w->style & FS_DLGBORDER) != 0;
  canvas.Clear(0x20, dialog ? kAttrDialog : kAttrWindow);
  if (w->style & FS_DLGBORDER) {
    canvas.Box(0, 0, canvas.cols(), canvas.rows(), BoxLine::Double, kAttrDialog);
  } else if (w->style & FS_SIZEBORDER) {
    canvas.Box(0, 0, canvas.cols(), canvas.rows(), BoxLine::Single, kAttrBorder);
  } else if (w->style & FS_BORDER) {
    canvas.Box(0, 0, canvas.cols(), canvas.rows(), BoxLine::Single, kAttrWindow);
  }
}

// The title bar: a press starts moving its frame.
MRESULT EXPENTRY TitleBarWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_BUTTON1DOWN) {
    Window* w = FindWindow(hwnd);
    POINTL pt = {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
    if (w) StartTracking(w->parent, TF_MOVE, true, WindowToDesktop(hwnd, pt));
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Draws the frame's title centred, in the active colours while the frame is active.
void PaintTitleBar(HWND hwnd, CellCanvas& canvas) {
  Window* w = FindWindow(hwnd);
  Window* frame = w ? FindWindow(w->parent) : nullptr;
  if (!frame) return;
  uint8_t attr = ActiveWindow() == frame->hwnd ? kAttrTitleActive : kAttrTitleInactive;
  canvas.Clear(0x20, attr);
  std::string title = frame->text.substr(0, static_cast<size_t>(std::max(0, canvas.cols())));
  canvas.Text((canvas.cols() - static_cast<int>(title.size())) / 2, 0, title, attr);
}

}  // namespace os2

using os2::FindWindow;

// Creates a frame with the frame controls of the creation flags and, inside it, the
// client window, which receives WM_CREATE before this returns.
HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags,
                                 PCSZ pszClientClass, PCSZ pszTitle, ULONG styleClient,
                                 HMODULE hmod, USHORT idResources, PHWND phwndClient) {
  if (phwndClient) *phwndClient = 0;
  ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
  std::string title = pszTitle ? pszTitle : "";
  // A task-list frame without a title is named after its program, here its class.
  if (title.empty() && (fcf & FCF_TASKLIST) && pszClientClass && !os2::IsClassAtom(pszClientClass)) {
    title = pszClientClass;
  }
  FRAMECDATA cd = {sizeof(FRAMECDATA), fcf, hmod, idResources};
  HWND frame = WinCreateWindow(hwndParent, WC_FRAME, title.c_str(), flStyle & ~WS_VISIBLE, 0, 0,
                               0, 0, 0, HWND_TOP, idResources, &cd, nullptr);
  if (!frame) return 0;
  os2::WmState& s = os2::Wm();
  if (!s.main_frame) s.main_frame = frame;
  if (fcf & FCF_TASKLIST) s.task_list.push_back(frame);
  if (pszClientClass) {
    HWND client = WinCreateWindow(frame, pszClientClass, nullptr, styleClient | WS_VISIBLE, 0, 0,
                                  0, 0, frame, HWND_BOTTOM, FID_CLIENT, nullptr, nullptr);
    if (phwndClient) *phwndClient = client;
  }
  if (flStyle & WS_VISIBLE) WinShowWindow(frame, TRUE);
  return frame;
}

// Turns a client rectangle into the frame rectangle around it (fClient FALSE), or a
// frame rectangle into its client rectangle (fClient TRUE).
BOOL APIENTRY WinCalcFrameRect(HWND hwndFrame, PRECTL prcl, BOOL fClient) {
  if (!prcl || !os2::IsFrameWindow(hwndFrame)) return FALSE;
  os2::FrameInsets in = os2::InsetsOf(hwndFrame);
  LONG sign = fClient ? 1 : -1;
  prcl->xLeft += sign * in.left;
  prcl->xRight -= sign * in.right;
  prcl->yBottom += sign * in.bottom;
  prcl->yTop -= sign * in.top;
  return TRUE;
}
