// Windows: WinCreateWindow, WinDestroyWindow, WinDefWindowProc, WinSubclassWindow,
// WinQueryWindow, WinWindowFromID, WinQueryDesktopWindow, WinQueryWindowRect,
// WinMapWindowPoints,
// WinShowWindow, WinEnableWindow, WinIsWindowVisible, WinInvalidateRect, WinUpdateWindow,
// WinSetWindowText, WinQueryWindowText, WinBeginPaint, WinEndPaint, WinOpenWindowDC,
// WinRegisterClass, WinSetWindowPos, and the window tree of the object model.
// Leaves out: update regions (a window is valid or invalid as a whole), presentation
// parameters, window words access, object windows beyond their creation, and of
// WinQueryWindow all but QW_PARENT, QW_TOP and QW_NEXT.
#include "window.h"

#include <algorithm>
#include <cstring>

#include "classes.h"
#include "frame.h"
#include "wm_state.h"

namespace os2 {
namespace {

// The class name under which a preregistered class is kept: "#n".
std::string AtomName(PCSZ atom) {
  return "#" + std::to_string(static_cast<ULONG>(reinterpret_cast<uintptr_t>(atom) & 0xFFFF));
}

// The name a class is looked up by.
std::string ClassKey(PCSZ name) { return IsClassAtom(name) ? AtomName(name) : std::string(name); }

// Registers one class in the session, replacing one of the same name.
void AddClass(WindowClass cls) {
  WmState& s = Wm();
  for (auto& c : s.classes) {
    if (c->name == cls.name) {
      *c = std::move(cls);
      return;
    }
  }
  s.classes.push_back(std::make_unique<WindowClass>(std::move(cls)));
}

// Floor division for pixel arithmetic with negative coordinates.
LONG FloorDiv(LONG a, LONG b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Removes hwnd from its parent's list of children.
void Unlink(Window* w) {
  Window* parent = FindWindow(w->parent);
  if (!parent) return;
  auto& c = parent->children;
  c.erase(std::remove(c.begin(), c.end(), w->hwnd), c.end());
}

// Inserts hwnd into its parent's children behind the given sibling (HWND_TOP: front).
void LinkBehind(Window* w, HWND behind) {
  Window* parent = FindWindow(w->parent);
  if (!parent) return;
  auto& c = parent->children;
  if (behind == HWND_BOTTOM) {
    c.push_back(w->hwnd);
    return;
  }
  auto it = std::find(c.begin(), c.end(), behind);
  if (behind == HWND_TOP || it == c.end()) {
    c.insert(c.begin(), w->hwnd);
  } else {
    c.insert(it + 1, w->hwnd);
  }
}

// Sends WM_DESTROY through a tree, children first, and drops its records.
void DestroyTree(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w || w->destroying) return;
  w->destroying = true;
  std::vector<HWND> children = w->children;
  for (HWND child : children) DestroyTree(child);
  WinSendMsg(hwnd, WM_DESTROY, MPVOID, MPVOID);
  WmState& s = Wm();
  if (s.focus == hwnd) s.focus = 0;
  if (s.capture == hwnd) s.capture = 0;
  if (s.main_frame == hwnd) s.main_frame = 0;
  auto& tl = s.task_list;
  tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
  auto& t = s.timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }),
          t.end());
  for (auto it = s.dcs.begin(); it != s.dcs.end();) {
    it = it->second == hwnd ? s.dcs.erase(it) : std::next(it);
  }
  w = FindWindow(hwnd);
  Unlink(w);
  s.windows.erase(hwnd);
}

// Which invalid windows of a tree are painted: the CS_SYNCPAINT ones, or all.
enum class PaintWhich { kSyncOnly, kAll };

// Sends WM_PAINT to the invalid shown windows of a tree that which names, parents first.
void PaintTree(HWND hwnd, PaintWhich which) {
  Window* w = FindWindow(hwnd);
  if (!w || !(w->style & WS_VISIBLE)) return;
  bool sync = (w->cls->style & CS_SYNCPAINT) || (w->style & WS_SYNCPAINT);
  if (w->invalid && (sync || which == PaintWhich::kAll) && hwnd != HWND_DESKTOP) {
    w->invalid = false;
    WinSendMsg(hwnd, WM_PAINT, MPVOID, MPVOID);
  }
  w = FindWindow(hwnd);
  if (!w) return;
  std::vector<HWND> children = w->children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) PaintTree(*it, which);
}

// Marks a tree invalid for painting.
void MarkInvalid(Window* w, bool children) {
  w->invalid = true;
  if (!children) return;
  for (HWND child : w->children) {
    if (Window* c = FindWindow(child)) MarkInvalid(c, true);
  }
}

}  // namespace

// ---- geometry --------------------------------------------------------------------------

// The cells two rectangles share.
CellRect CellRect::Intersect(const CellRect& o) const {
  int c0 = std::max(col, o.col), r0 = std::max(row, o.row);
  int c1 = std::min(col + cols, o.col + o.cols), r1 = std::min(row + rows, o.row + o.rows);
  if (c1 <= c0 || r1 <= r0) return {c0, r0, 0, 0};
  return {c0, r0, c1 - c0, r1 - r0};
}

// The desktop's size as the screen reported it.
screens::DesktopSize DesktopSize() { return Wm().desktop; }

// Rounds a desktop x to the nearest column boundary.
int CellColOfX(LONG x_px) { return FloorDiv(x_px + kCellPx / 2, kCellPx); }

// Rounds a desktop y to the nearest row boundary, rows counted from the top.
int CellRowOfY(LONG y_px) {
  const screens::DesktopSize& d = Wm().desktop;
  LONG base = d.height_px - d.rows * kCellPx;  // pixels below the grid's last row
  return d.rows - FloorDiv(y_px - base + kCellPx / 2, kCellPx);
}

// Rounds each edge of a desktop rectangle to a cell boundary.
CellRect CellsOfRect(const RECTL& r, bool at_least_one) {
  int c0 = CellColOfX(r.xLeft), c1 = CellColOfX(r.xRight);
  int r0 = CellRowOfY(r.yTop), r1 = CellRowOfY(r.yBottom);
  if (at_least_one && r.xRight > r.xLeft && c1 <= c0) c1 = c0 + 1;
  if (at_least_one && r.yTop > r.yBottom && r1 <= r0) r1 = r0 + 1;
  return {c0, r0, std::max(0, c1 - c0), std::max(0, r1 - r0)};
}

// A window's rectangle in desktop coordinates.
RECTL DesktopRectOf(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w) return {0, 0, 0, 0};
  POINTL origin = WindowToDesktop(hwnd, {0, 0});
  return {origin.x, origin.y, origin.x + w->cx, origin.y + w->cy};
}

// Adds the positions of the window and its ancestors.
POINTL WindowToDesktop(HWND hwnd, POINTL pt) {
  for (Window* w = FindWindow(hwnd); w && w->hwnd != HWND_DESKTOP; w = FindWindow(w->parent)) {
    pt.x += w->x;
    pt.y += w->y;
  }
  return pt;
}

// Subtracts the window's desktop origin.
POINTL DesktopToWindow(HWND hwnd, POINTL pt) {
  POINTL origin = WindowToDesktop(hwnd, {0, 0});
  return {pt.x - origin.x, pt.y - origin.y};
}

// The cell that holds a desktop pixel.
bool CellOfPoint(POINTL pt, int* col, int* row) {
  const screens::DesktopSize& d = Wm().desktop;
  LONG from_top = d.height_px - 1 - pt.y;
  *col = FloorDiv(pt.x, kCellPx);
  *row = FloorDiv(from_top, kCellPx);
  return *col >= 0 && *col < d.cols && *row >= 0 && *row < d.rows;
}

// The cell of a window point, relative to the window's top-left cell.
void WindowCellOfPoint(HWND hwnd, POINTL pt, int* col, int* row) {
  CellRect cells = CellsOfRect(DesktopRectOf(hwnd), true);
  CellOfPoint(WindowToDesktop(hwnd, pt), col, row);
  *col -= cells.col;
  *row -= cells.row;
}

// ---- classes and records ---------------------------------------------------------------

Window* FindWindow(HWND hwnd) {
  if (!WmRunning()) return nullptr;
  auto it = Wm().windows.find(hwnd);
  return it == Wm().windows.end() ? nullptr : it->second.get();
}

// True for the numbers that name preregistered classes.
bool IsClassAtom(PCSZ name) {
  uintptr_t v = reinterpret_cast<uintptr_t>(name);
  return v <= 0xFFFFFFFFu && (v >> 16) == 0xFFFF;
}

const WindowClass* FindClass(PCSZ name) {
  if (!name || !WmRunning()) return nullptr;
  std::string key = ClassKey(name);
  for (auto& c : Wm().classes) {
    if (c->name == key) return c.get();
  }
  return nullptr;
}

// Preregisters the window manager's classes and the dialog controls.
void RegisterPreregisteredClasses() {
  AddClass({AtomName(WC_FRAME), FrameWndProc, CS_SYNCPAINT, 0, PaintFrame});
  AddClass({AtomName(WC_TITLEBAR), TitleBarWndProc, CS_SYNCPAINT, 0, PaintTitleBar});
  AddClass({AtomName(WC_MENU), MenuWndProc, CS_SYNCPAINT, 0, PaintMenu});
  AddClass({AtomName(WC_SCROLLBAR), ScrollBarWndProc, CS_SYNCPAINT, 0, PaintScrollBar});
  AddClass({AtomName(WC_STATIC), StaticWndProc, CS_SYNCPAINT, 0, PaintStatic});
  AddClass({AtomName(WC_BUTTON), ButtonWndProc, CS_SYNCPAINT, 0, PaintButton});
  AddClass({AtomName(WC_ENTRYFIELD), EntryFieldWndProc, CS_SYNCPAINT, 0, PaintEntryField});
}

// Attaches class state to a window.
void SetControlData(HWND hwnd, std::unique_ptr<ControlData> data) {
  if (Window* w = FindWindow(hwnd)) w->data = std::move(data);
}

// Sets what is drawn over a window's class cells.
void SetCellPainter(HWND hwnd, CellPainter painter) {
  if (Window* w = FindWindow(hwnd)) w->content = std::move(painter);
}

// The window of a device context.
HWND WindowOfDC(HDC hdc) {
  if (!WmRunning()) return 0;
  auto it = Wm().dcs.find(hdc);
  return it == Wm().dcs.end() || !FindWindow(it->second) ? 0 : it->second;
}

// Walks up to the child of the desktop.
HWND TopLevelOf(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  while (w && w->parent != HWND_DESKTOP) w = FindWindow(w->parent);
  return w && w->hwnd != HWND_DESKTOP ? w->hwnd : 0;
}

// True when ancestor is hwnd or one of its ancestors.
bool IsWithin(HWND hwnd, HWND ancestor) {
  for (Window* w = FindWindow(hwnd); w; w = FindWindow(w->parent)) {
    if (w->hwnd == ancestor) return true;
    if (w->hwnd == HWND_DESKTOP) break;
  }
  return false;
}

// True when the window and every ancestor are visible.
bool IsShowing(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w) return false;
  for (; w && w->hwnd != HWND_DESKTOP; w = FindWindow(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return false;
  }
  return w != nullptr;
}

// True when neither the window nor an ancestor is disabled.
bool IsEnabledForInput(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w) return false;
  for (; w && w->hwnd != HWND_DESKTOP; w = FindWindow(w->parent)) {
    if (w->style & WS_DISABLED) return false;
  }
  return w != nullptr;
}

// The direct child with an id.
HWND ChildFromId(HWND parent, USHORT id) {
  Window* p = FindWindow(parent);
  if (!p) return 0;
  for (HWND child : p->children) {
    Window* c = FindWindow(child);
    if (c && c->id == id) return child;
  }
  return 0;
}

// Moves a window to the front of its siblings.
void BringToFront(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return;
  Unlink(w);
  LinkBehind(w, HWND_TOP);
}

// Marks a shown window invalid and paints the sync-paint ones at once.
void InvalidateWindow(HWND hwnd, bool children) {
  Window* w = FindWindow(hwnd);
  if (!w || !IsShowing(hwnd)) return;
  MarkInvalid(w, children);
  PaintSyncWindows();
}

// Paints every invalid CS_SYNCPAINT window; a call from inside such a paint returns at once.
void PaintSyncWindows() {
  WmState& s = Wm();
  if (s.painting_sync) return;
  s.painting_sync = true;
  PaintTree(HWND_DESKTOP, PaintWhich::kSyncOnly);
  s.painting_sync = false;
}

// ---- the session's roots -----------------------------------------------------------------

// Creates the records of the desktop and of the object window's root.
void CreateRootWindows() {
  WmState& s = Wm();
  for (HWND root : {HWND_DESKTOP, HWND_OBJECT}) {
    auto w = std::make_unique<Window>();
    w->hwnd = root;
    w->proc = WinDefWindowProc;
    static const WindowClass kRootClass = {"#desktop", WinDefWindowProc, 0, 0, nullptr};
    w->cls = &kRootClass;
    w->style = root == HWND_DESKTOP ? WS_VISIBLE : 0;
    w->cx = s.desktop.width_px;
    w->cy = s.desktop.height_px;
    s.windows[root] = std::move(w);
  }
}

namespace {

// Moves a top-level window inward onto the desktop; one larger than the desktop keeps its
// top-left corner on it.
void MoveOntoDesktop(Window* w) {
  const Window* d = FindWindow(HWND_DESKTOP);
  if (!d || w->parent != HWND_DESKTOP) return;
  w->x = std::max<LONG>(std::min<LONG>(w->x, d->cx - w->cx), 0);
  w->y = std::max<LONG>(std::min<LONG>(w->y, d->cy - w->cy), std::min<LONG>(0, d->cy - w->cy));
}

}  // namespace

// Keeps the desktop's record the size of the screen and moves every top-level window
// inward onto it.
void ResizeDesktop(const screens::DesktopSize& size) {
  WmState& s = Wm();
  s.desktop = size;
  Window* d = FindWindow(HWND_DESKTOP);
  if (!d) return;
  d->cx = size.width_px;
  d->cy = size.height_px;
  for (HWND top : d->children) MoveOntoDesktop(FindWindow(top));
}

}  // namespace os2

using os2::FindWindow;
using os2::Window;
using os2::Wm;

// Registers a window class of the program.
BOOL APIENTRY WinRegisterClass(HAB /*hab*/, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                               USHORT cbWindowData) {
  if (!os2::WmRunning() || !pszClassName || !pfnWndProc) return FALSE;
  if (os2::IsClassAtom(pszClassName) || !*pszClassName) return FALSE;
  os2::AddClass({pszClassName, pfnWndProc, flStyle, cbWindowData, nullptr});
  return TRUE;
}

// Creates a window of a class as a child of hwndParent; WM_CREATE reaches it before this
// returns.
HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle,
                              SHORT x, SHORT y, SHORT cx, SHORT cy, HWND hwndOwner,
                              HWND hwndInsertBehind, USHORT id, PVOID pCtlData,
                              PVOID /*pPresParams*/) {
  const os2::WindowClass* cls = os2::FindClass(pszClass);
  if (!cls || !FindWindow(hwndParent)) return 0;
  os2::WmState& s = Wm();
  HWND hwnd = s.next_handle++;
  auto record = std::make_unique<Window>();
  Window* w = record.get();
  w->hwnd = hwnd;
  w->cls = cls;
  w->proc = cls->proc;
  w->parent = hwndParent;
  w->owner = FindWindow(hwndOwner) ? hwndOwner : 0;
  w->style = flStyle;
  w->id = id;
  w->text = pszName ? pszName : "";
  w->x = x;
  w->y = y;
  w->cx = cx;
  w->cy = cy;
  s.windows[hwnd] = std::move(record);
  os2::LinkBehind(w, hwndInsertBehind);
  if (WinSendMsg(hwnd, WM_CREATE, MPFROMP(pCtlData), MPVOID) != 0) {
    WinDestroyWindow(hwnd);
    return 0;
  }
  if (!FindWindow(hwnd)) return 0;
  if (os2::IsShowing(hwnd)) {
    os2::InvalidateWindow(hwnd, true);
    if (hwndParent == HWND_DESKTOP) os2::PresentDesktop();
  }
  return hwnd;
}

// Destroys a window and everything below it, each receiving WM_DESTROY, children first.
BOOL APIENTRY WinDestroyWindow(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w || hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) return FALSE;
  if (w->destroying) return TRUE;
  bool top_shown = w->parent == HWND_DESKTOP && os2::IsShowing(hwnd);
  bool was_active = Wm().active == hwnd;
  os2::DestroyTree(hwnd);
  if (was_active) {
    Wm().active = 0;
    os2::ActivateNextWindow();
  }
  if (top_shown) os2::PresentDesktop();
  return TRUE;
}

// The default answers of every window.
MRESULT APIENTRY WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
      return 0;
    case WM_PAINT: {
      HPS hps = WinBeginPaint(hwnd, 0, nullptr);
      WinEndPaint(hps);
      return 0;
    }
    case WM_CHAR: {
      // A child hands keys it does not use to its owner; a top-level window ends them.
      Window* w = FindWindow(hwnd);
      if (w && w->parent != HWND_DESKTOP && w->owner && FindWindow(w->owner)) {
        return WinSendMsg(w->owner, msg, mp1, mp2);
      }
      return MRFROMSHORT(FALSE);
    }
    default:
      return 0;
  }
}

// Replaces a window's procedure and returns the one it had.
PFNWP APIENTRY WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  Window* w = FindWindow(hwnd);
  if (!w || !pfnwp || hwnd == HWND_DESKTOP) return nullptr;
  PFNWP old = w->proc;
  w->proc = pfnwp;
  return old;
}

// A window related to hwnd: its parent, its frontmost child, or the sibling behind it.
HWND APIENTRY WinQueryWindow(HWND hwnd, SHORT cmd, BOOL /*fLock*/) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  switch (cmd) {
    case QW_PARENT:
      return w->parent;
    case QW_TOP:
      return w->children.empty() ? 0 : w->children.front();
    case QW_NEXT: {
      Window* parent = FindWindow(w->parent);
      if (!parent) return 0;
      auto it = std::find(parent->children.begin(), parent->children.end(), hwnd);
      return it == parent->children.end() || it + 1 == parent->children.end() ? 0 : *(it + 1);
    }
    default:
      return 0;
  }
}

// The child of hwndParent with the given id.
HWND APIENTRY WinWindowFromID(HWND hwndParent, USHORT id) {
  return os2::ChildFromId(hwndParent, id);
}

// The desktop window.
HWND APIENTRY WinQueryDesktopWindow(HAB /*hab*/, HDC /*hdc*/) {
  return os2::WmRunning() ? HWND_DESKTOP : 0;
}

// A window's rectangle in its own coordinates: (0, 0) to (cx, cy).
BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL prclDest) {
  Window* w = FindWindow(hwnd);
  if (!w || !prclDest) return FALSE;
  *prclDest = {0, 0, w->cx, w->cy};
  return TRUE;
}

// Moves points from one window's coordinates to another's (HWND_DESKTOP for the desktop).
BOOL APIENTRY WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, SHORT cwpt) {
  if (!FindWindow(hwndFrom) || !FindWindow(hwndTo) || !prgptl || cwpt < 0) return FALSE;
  for (SHORT i = 0; i < cwpt; ++i) {
    prgptl[i] = os2::DesktopToWindow(hwndTo, os2::WindowToDesktop(hwndFrom, prgptl[i]));
  }
  return TRUE;
}

// Shows or hides a window; a window that appears is painted, a top-level one presented.
BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL fShow) {
  Window* w = FindWindow(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return FALSE;
  bool visible = (w->style & WS_VISIBLE) != 0;
  if (visible == (fShow != 0)) return TRUE;
  if (fShow) {
    w->style |= WS_VISIBLE;
  } else {
    w->style &= ~WS_VISIBLE;
  }
  WinSendMsg(hwnd, WM_SHOW, MPFROMSHORT(fShow ? TRUE : FALSE), MPVOID);
  if (fShow) os2::InvalidateWindow(hwnd, true);
  w = FindWindow(hwnd);
  if (w && w->parent == HWND_DESKTOP) os2::PresentDesktop();
  return TRUE;
}

// Enables or disables a window for input.
BOOL APIENTRY WinEnableWindow(HWND hwnd, BOOL fEnable) {
  Window* w = FindWindow(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return FALSE;
  bool enabled = !(w->style & WS_DISABLED);
  if (enabled == (fEnable != 0)) return TRUE;
  if (fEnable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
  }
  WinSendMsg(hwnd, WM_ENABLE, MPFROMSHORT(fEnable ? TRUE : FALSE), MPVOID);
  return TRUE;
}

// True when the window and its ancestors are visible.
BOOL APIENTRY WinIsWindowVisible(HWND hwnd) { return os2::IsShowing(hwnd) ? TRUE : FALSE; }

// Marks a window as needing WM_PAINT (the rectangle is taken as the whole window).
BOOL APIENTRY WinInvalidateRect(HWND hwnd, PRECTL /*prcl*/, BOOL fIncludeChildren) {
  if (hwnd == HWND_DESKTOP || hwnd == 0) hwnd = HWND_DESKTOP;
  if (!FindWindow(hwnd)) return FALSE;
  os2::InvalidateWindow(hwnd, fIncludeChildren != 0 || hwnd == HWND_DESKTOP);
  return TRUE;
}

// Paints the invalid windows of a window's tree now and shows the desktop, so that a long
// operation that changed what a window shows (a status text) has it seen before it goes on.
BOOL APIENTRY WinUpdateWindow(HWND hwnd) {
  if (!os2::WmRunning() || !os2::FindWindow(hwnd)) return FALSE;
  os2::PaintTree(hwnd, os2::PaintWhich::kAll);
  os2::PresentDesktop();
  return TRUE;
}

// Sets a window's text (a frame's text is its title; the first task-list frame's is the
// screen's title too).
BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText) {
  Window* w = FindWindow(hwnd);
  if (!w) return FALSE;
  w->text = pszText ? pszText : "";
  os2::WmState& s = os2::Wm();
  if (!s.task_list.empty() && s.task_list.front() == hwnd && s.screen) s.screen->SetTitle(w->text);
  return TRUE;
}

// Copies a window's text, at most cchBufferMax - 1 characters, and answers its length.
SHORT APIENTRY WinQueryWindowText(HWND hwnd, SHORT cchBufferMax, PCH pchBuffer) {
  Window* w = FindWindow(hwnd);
  if (!w || !pchBuffer || cchBufferMax <= 0) return 0;
  size_t n = std::min(w->text.size(), static_cast<size_t>(cchBufferMax - 1));
  std::memcpy(pchBuffer, w->text.data(), n);
  pchBuffer[n] = '\0';
  return static_cast<SHORT>(n);
}

// Starts painting a window: it becomes valid; the update rectangle is the whole window.
HPS APIENTRY WinBeginPaint(HWND hwnd, HPS /*hps*/, PRECTL prclPaint) {
  Window* w = FindWindow(hwnd);
  if (!w) return 0;
  w->invalid = false;
  if (prclPaint) *prclPaint = {0, 0, w->cx, w->cy};
  return 0x00E00000u | (hwnd & 0xFFFFF);
}

// Ends painting.
BOOL APIENTRY WinEndPaint(HPS hps) { return hps != 0 ? TRUE : FALSE; }

// The device context of a window, the same one on every call.
HDC APIENTRY WinOpenWindowDC(HWND hwnd) {
  if (!FindWindow(hwnd)) return 0;
  os2::WmState& s = Wm();
  for (auto& [hdc, owner] : s.dcs) {
    if (owner == hwnd) return hdc;
  }
  HDC hdc = s.next_dc++;
  s.dcs[hdc] = hwnd;
  return hdc;
}

// Moves, sizes, reorders, shows, hides and activates a window as fs says; a frame is
// also minimized, maximized or restored. A size change sends WM_SIZE and, for a
// CS_SIZEREDRAW class, repaints the window. A top-level window that is moved or sized is
// moved inward onto the desktop, as a resize of the desktop moves it.
BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, SHORT x, SHORT y, SHORT cx,
                              SHORT cy, USHORT fs) {
  Window* w = FindWindow(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return FALSE;
  if ((fs & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE)) && os2::IsFrameWindow(hwnd)) {
    os2::FrameMinMax(hwnd, fs);
    w = FindWindow(hwnd);
    if (!w) return FALSE;
  }
  if (fs & SWP_MOVE) {
    w->x = x;
    w->y = y;
  }
  if ((fs & SWP_SIZE) && (w->cx != cx || w->cy != cy)) {
    SHORT old_cx = static_cast<SHORT>(w->cx), old_cy = static_cast<SHORT>(w->cy);
    w->cx = std::max<SHORT>(cx, 0);
    w->cy = std::max<SHORT>(cy, 0);
    WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(old_cx, old_cy), MPFROM2SHORT(w->cx, w->cy));
    w = FindWindow(hwnd);
    if (!w) return FALSE;
    if (w->cls->style & CS_SIZEREDRAW) os2::InvalidateWindow(hwnd, true);
  }
  if (fs & (SWP_MOVE | SWP_SIZE)) os2::MoveOntoDesktop(w);
  if ((fs & SWP_ZORDER) && hwndInsertBehind != hwnd) {
    os2::Unlink(w);
    os2::LinkBehind(w, hwndInsertBehind);
  }
  if (fs & SWP_SHOW) WinShowWindow(hwnd, TRUE);
  if (fs & SWP_HIDE) WinShowWindow(hwnd, FALSE);
  if (fs & SWP_ACTIVATE) os2::ActivateWindow(os2::TopLevelOf(hwnd));
  return TRUE;
}
