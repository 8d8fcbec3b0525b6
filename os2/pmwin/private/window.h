// The window manager's object model, shared by every part of os2/pmwin: window records
// by handle, the window tree, window classes, sending and posting, invalidation, focus,
// activation, capture, modal loops, and the geometry of pixels, cells and dialog units.
//
// How the pieces fit
//   - A window is a Window record found by its 32-bit HWND (FindWindow). The desktop is a
//     record too (HWND_DESKTOP); top-level windows are its children. children lists the
//     z-order, frontmost first. Rectangles are pixels relative to the parent's lower-left
//     corner, y growing upwards, as on the platform.
//   - The screen shows a composition of the tree as character cells (ComposeDesktop).
//     Each class draws itself into cells with its PaintCellsFn; a window may add a
//     CellPainter on top (an associated Advanced VIO presentation space does). The
//     desktop keeps no pixels of its own, so moving or uncovering a window needs no
//     repaint; WM_PAINT tells the owner of the window that its content should be shown.
//   - Input reaches windows through the queue (queue.cpp, input.cpp): accelerators of the
//     active frame first, then menu keys, then WM_CHAR to the focus window. Mouse events
//     go to the capture window or to the enabled window under the pointer.
//
// Adding a control class (static, button, entry field, ...)
//   1. Write the window procedure (MRESULT EXPENTRY Proc(HWND, USHORT, MPARAM, MPARAM))
//      and a PaintCellsFn that draws the control from its record: w->text, w->style,
//      and any state kept in a ControlData subclass (SetControlData / ControlDataOf).
//      Drawing is into a CellCanvas whose (0, 0) is the window's top-left cell and
//      which clips to the window and its ancestors; use the kAttr* colours.
//   2. Declare both in classes.h and register them in RegisterPreregisteredClasses
//      (window.cpp) beside the frame's, for example:
//        AddClass({AtomName(WC_STATIC), StaticWndProc, CS_SYNCPAINT, 0, PaintStatic});
//      Every WinInitialize preregisters the class anew.
//   3. Unhandled messages go to WinDefWindowProc: it passes WM_CHAR on to the owner, so
//      a control that does not use Tab, Enter or Escape lets the dialog see them.
//   4. Geometry helpers below turn dialog units into pixels; controls store pixels.
//   5. A modal dialog runs RunModalLoop(owner, &done): the owner's top-level window is
//      disabled meanwhile and re-enabled afterwards; set done (WinDismissDlg) to end it.
//
// Dialog frames
//   A dialog is a WC_FRAME window made with WinCreateWindow(HWND_DESKTOP, WC_FRAME, ...);
//   its control data is null or a FRAMECDATA (frame creation flags, resource module and
//   id). FS_DLGBORDER draws a double border in kAttrDialog on a kAttrDialog background,
//   FS_BORDER a single one; the border takes the window's outermost cells. Make the
//   dialog procedure the frame's procedure with WinSubclassWindow and let WinDefDlgProc
//   end in FrameWndProc. WinSetWindowPos(..., SWP_ACTIVATE) or ActivateWindow makes it
//   the active window (the keyboard then reaches it, and its owner's accelerators
//   stop); WinSetFocus moves the focus among its controls. When an active window is
//   destroyed, the frontmost shown and enabled frame becomes active.
//
// Message forms the program relies on (first parameter mp1, second mp2):
//   WM_CREATE      mp1 control data, mp2 0. Sent inside WinCreateWindow (and so inside
//                  WinCreateStdWindow, to the client); a nonzero answer fails creation.
//   WM_DESTROY     0, 0. Sent to each window of a destroyed tree, children first.
//   WM_SIZE        mp1 (old cx, old cy), mp2 (new cx, new cy), 16-bit halves.
//   WM_ACTIVATE    mp1 low: TRUE when activated, FALSE when deactivated; mp1 high:
//                  1 whenever the frame becomes active, 0 otherwise; mp2 the frame. Sent
//                  to the frame, which passes it on to its client.
//   WM_SETFOCUS    mp1 the other window of the change, mp2 TRUE to the window that
//                  receives the focus, FALSE to the one that loses it.
//   WM_COMMAND     mp1 low: the command id; mp2 (CMDSRC_MENU or CMDSRC_ACCELERATOR or
//                  CMDSRC_PUSHBUTTON, FALSE). Posted to the frame from its menu and its
//                  accelerators; the frame passes it on to its client.
//   WM_SYSCOMMAND  mp1 low: SC_* command; mp2 as WM_COMMAND. From the system menu, the
//                  minimize button and AF_SYSCOMMAND accelerators; the frame acts on it.
//   WM_PAINT       0, 0. For an invalid window, after posted messages and input and
//                  before timers; at once for a CS_SYNCPAINT class.
//   WM_TIMER       mp1 low: the timer id; mp2 0. At most one pending per timer.
//   WM_CLOSE       0, 0. The frame passes it on to its client; WinDefWindowProc posts
//                  WM_QUIT.
//   WM_VSCROLL     mp1 low: the scroll bar's id (FID_VERTSCROLL); mp2 low: the slider
//                  position, mp2 high: SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN,
//                  SB_SLIDERTRACK, SB_SLIDERPOSITION or SB_ENDSCROLL. Sent to the owner
//                  (the frame), which passes it on to its client.
//   WM_INITMENU    mp1 low: the id of the item whose pull-down opens (for the system
//                  menu the id of its one top-level item, SC_SYSMENU), mp2 the
//                  pull-down. Sent to the frame before the pull-down is shown; the frame
//                  passes it on to its client.
//   WM_ERASEBACKGROUND  mp1 the presentation space, mp2 a PRECTL of the client area in
//                  frame coordinates. Sent by the frame to its client when the frame is
//                  painted; TRUE asks the frame to fill the client area.
//   WM_CHAR        mp1 low: KC_* flags, mp1 byte 2: repeat count, byte 3: scan code;
//                  mp2 low: character, mp2 high: VK_* virtual key.
//   WM_QUERYTRACKINFO  mp1 low: TF_* flags of the tracking about to start; mp2 a
//                  PTRACKINFO that the frame fills in. TRUE lets tracking go on; the
//                  frame honours cxGrid/cyGrid with TF_GRID, ptlMinTrackSize and
//                  ptlMaxTrackSize.
//   MM_SETITEMATTR mp1 (id, include submenus), mp2 (mask, value); TRUE when found.
//   MM_QUERYITEMATTR  mp1 (id, include submenus), mp2 low: mask; the attributes & mask.
//   MM_ITEMIDFROMPOSITION  mp1 low: position from 0, separators counted; the id or
//                  MIT_ERROR.
//   MM_QUERYITEM   mp1 (id, include submenus), mp2 a PMENUITEM filled in (hwndSubMenu
//                  for a MIS_SUBMENU item); TRUE when found.
//   MM_SETITEM     mp1 (0, include submenus), mp2 a PMENUITEM whose id names the item;
//                  its style, attributes and pull-down replace the item's; TRUE.
//   SBM_SETSCROLLBAR  mp1 low: slider position, mp2 (first, last); TRUE.
//   Results of WinSetDlgItemText: nonzero when the text was set.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_WINDOW_H
#define QUANDREL_OS2_PMWIN_PRIVATE_WINDOW_H

#include <os2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screens/screen.h"

namespace os2 {

// ---------------------------------------------------------------------------------------
// Cells and pixels
// ---------------------------------------------------------------------------------------
inline constexpr int kCellPx = 8;  // a character cell is 8 x 8 pixels

// A rectangle of cells on the desktop, row 0 at the top.
struct CellRect {
  int col = 0;
  int row = 0;
  int cols = 0;
  int rows = 0;

  // True for a rectangle without cells.
  bool empty() const { return cols <= 0 || rows <= 0; }
  // True when cell (c, r) lies inside.
  bool contains(int c, int r) const {
    return c >= col && c < col + cols && r >= row && r < row + rows;
  }
  // The cells that lie in both rectangles.
  CellRect Intersect(const CellRect& other) const;
  bool operator==(const CellRect&) const = default;
};

// The desktop in pixels and in cells, as the screen last reported it.
screens::DesktopSize DesktopSize();

// The cell boundary nearest to a desktop x (pixels from the left), halves upwards.
int CellColOfX(LONG x_px);

// The row boundary (rows from the top) nearest to a desktop y (pixels from the bottom,
// as the platform counts), halves upwards.
int CellRowOfY(LONG y_px);

// The cells that a desktop rectangle covers, each edge rounded to the nearest boundary;
// with at_least_one a non-empty rectangle keeps at least one cell each way.
CellRect CellsOfRect(const RECTL& desktop_px, bool at_least_one);

// Dialog units: an x unit is a quarter of the 8-pixel character width, a y unit an
// eighth of the 8-pixel character height.
inline LONG DlgUnitsToPxX(LONG units) { return units * kCellPx / 4; }
inline LONG DlgUnitsToPxY(LONG units) { return units * kCellPx / 8; }

// A window's rectangle in desktop pixels (lower-left origin).
RECTL DesktopRectOf(HWND hwnd);

// A point of a window (its own coordinates) in desktop coordinates, and back.
POINTL WindowToDesktop(HWND hwnd, POINTL pt);
POINTL DesktopToWindow(HWND hwnd, POINTL pt);

// The cell under a desktop point; false when the point is off the grid.
bool CellOfPoint(POINTL desktop_pt, int* col, int* row);

// The cell of a window (from its top-left cell) under a point in window coordinates.
void WindowCellOfPoint(HWND hwnd, POINTL window_pt, int* col, int* row);

// ---------------------------------------------------------------------------------------
// Drawing into cells
// ---------------------------------------------------------------------------------------
// Colours of the desktop's parts (text attributes: foreground bits 0-3, background 4-7).
inline constexpr uint8_t kAttrDesktop = 0x30;         // black on cyan
inline constexpr uint8_t kAttrWindow = 0xF0;          // black on bright white
inline constexpr uint8_t kAttrBorder = 0x70;          // black on grey
inline constexpr uint8_t kAttrTitleActive = 0x1F;     // bright white on blue
inline constexpr uint8_t kAttrTitleInactive = 0x70;   // black on grey
inline constexpr uint8_t kAttrMenu = 0x70;            // black on grey
inline constexpr uint8_t kAttrMenuSelected = 0x0F;    // bright white on black
inline constexpr uint8_t kAttrMenuDisabled = 0x78;    // dark grey on grey
inline constexpr uint8_t kAttrMnemonic = 0x74;        // red on grey
inline constexpr uint8_t kAttrDialog = 0x70;          // black on grey
inline constexpr uint8_t kAttrScrollBar = 0x70;       // black on grey
inline constexpr uint8_t kAttrTrackFrame = 0x0E;      // yellow on black

// Line styles of a box outline.
enum class BoxLine { Single, Double };

// A window's cells on the desktop grid: coordinates are cells from the window's
// top-left cell; everything outside the clip (the window within its ancestors) is
// dropped.
class CellCanvas {
 public:
  // A canvas on the window's cells of grid, writing only inside clip and the grid.
  CellCanvas(screens::CellGrid* grid, CellRect window, CellRect clip);

  // The window's size in cells, and its cells on the desktop.
  int cols() const { return window_.cols; }
  int rows() const { return window_.rows; }
  const CellRect& window() const { return window_; }

  // Writes one character cell.
  void Put(int col, int row, uint8_t ch, uint8_t attr);
  // Writes one picture cell (Cell::pict bits without the 0x100 marker).
  void PutPict(int col, int row, uint8_t dots, uint8_t attr);
  // Fills a rectangle with one character.
  void Fill(int col, int row, int cols, int rows, uint8_t ch, uint8_t attr);
  // Fills the whole window.
  void Clear(uint8_t ch, uint8_t attr) { Fill(0, 0, cols(), rows(), ch, attr); }
  // Writes code page 437 text from (col, row) rightwards; returns the columns used.
  int Text(int col, int row, std::string_view text, uint8_t attr);
  // Draws a box outline along the edges of the rectangle.
  void Box(int col, int row, int cols, int rows, BoxLine line, uint8_t attr);
  // Changes the attribute of a cell, keeping its character.
  void SetAttr(int col, int row, uint8_t attr);

 private:
  // The grid cell of window cell (col, row), or nullptr outside the clip.
  screens::Cell* CellAt(int col, int row);

  screens::CellGrid* grid_;
  CellRect window_;
  CellRect clip_;
};

// How a class draws a window of it into cells.
using PaintCellsFn = void (*)(HWND hwnd, CellCanvas& canvas);

// Something drawn over a window's class drawing (an associated presentation space).
using CellPainter = std::function<void(CellCanvas& canvas)>;

// ---------------------------------------------------------------------------------------
// Classes and windows
// ---------------------------------------------------------------------------------------
struct WindowClass {
  std::string name;         // a registered name, or "#n" for preregistered class n
  PFNWP proc = nullptr;
  ULONG style = 0;          // CS_* flags
  USHORT window_data = 0;   // bytes of window words
  PaintCellsFn paint = nullptr;
};

// State that a class keeps per window (a menu's items, a button's state...).
struct ControlData {
  virtual ~ControlData() = default;
};

struct Window {
  HWND hwnd = 0;
  const WindowClass* cls = nullptr;
  PFNWP proc = nullptr;           // the class procedure, or a subclass
  HWND parent = 0;                // HWND_DESKTOP for top-level windows
  HWND owner = 0;
  std::vector<HWND> children;     // z-order, frontmost first
  ULONG style = 0;                // WS_* in the high word, class styles in the low
  USHORT id = 0;
  std::string text;
  LONG x = 0, y = 0, cx = 0, cy = 0;  // pixels, relative to the parent
  bool invalid = false;           // needs WM_PAINT
  bool destroying = false;        // WM_DESTROY has been or is being sent
  HWND last_focus = 0;            // top-level windows: the focus when last deactivated
  std::unique_ptr<ControlData> data;
  CellPainter content;
};

// The record of a window, or nullptr when the handle names none (or a destroyed one).
Window* FindWindow(HWND hwnd);

// True for a preregistered class name (WC_FRAME...) as opposed to a string.
bool IsClassAtom(PCSZ name);

// The class registered under a name or atom, or nullptr.
const WindowClass* FindClass(PCSZ name);

// Attaches per-window class state (replacing any) and finds it again by type.
void SetControlData(HWND hwnd, std::unique_ptr<ControlData> data);
template <class T>
T* ControlDataOf(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  return w ? dynamic_cast<T*>(w->data.get()) : nullptr;
}

// Sets (or with an empty painter removes) what is drawn over the window's class cells.
void SetCellPainter(HWND hwnd, CellPainter painter);

// The window of a device context from WinOpenWindowDC, or 0.
HWND WindowOfDC(HDC hdc);

// The frame window procedure, for procedures that stand in for it (WinDefDlgProc
// passes every message it does not handle to it).
MRESULT EXPENTRY FrameWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// The top-level window (child of the desktop) that holds hwnd, or 0.
HWND TopLevelOf(HWND hwnd);

// True when hwnd is ancestor or lies below it.
bool IsWithin(HWND hwnd, HWND ancestor);

// True when the window and all its ancestors are visible.
bool IsShowing(HWND hwnd);

// True when the window and all its ancestors are enabled, so it may take input.
bool IsEnabledForInput(HWND hwnd);

// The child with the given id, searched only among direct children; 0 when none.
HWND ChildFromId(HWND parent, USHORT id);

// Brings a window to the front of its siblings.
void BringToFront(HWND hwnd);

// Marks a window (and with children its descendants) as needing WM_PAINT; a shown
// CS_SYNCPAINT window is painted before this returns.
void InvalidateWindow(HWND hwnd, bool children);

// Sends WM_PAINT at once to every invalid, shown CS_SYNCPAINT window, parents first.
void PaintSyncWindows();

// ---------------------------------------------------------------------------------------
// Focus, activation and capture
// ---------------------------------------------------------------------------------------
// The focus window, or 0.
HWND FocusWindow();

// Moves the focus (0 takes it away), sending WM_SETFOCUS to the old and the new window;
// activates the top-level window of the new focus first.
void SetFocusWindow(HWND hwnd);

// The active top-level window, or 0.
HWND ActiveWindow();

// Makes a top-level window the active one: WM_ACTIVATE FALSE to the old one, TRUE to
// the new one, then the focus to where it was in the new one, or to the window itself.
void ActivateWindow(HWND hwnd);

// The window that takes all mouse input, or 0.
HWND CaptureWindow();
// Sends all mouse input to hwnd from now on; 0 releases the capture.
void SetCaptureWindow(HWND hwnd);

// ---------------------------------------------------------------------------------------
// The message loop
// ---------------------------------------------------------------------------------------
// Runs the message loop nested until *done becomes true, with the top-level window of
// owner disabled meanwhile (owner may be 0 or HWND_DESKTOP: nothing is disabled).
// Returns false when WM_QUIT arrived first; the quit message is then posted again so
// that the outer loop ends too.
bool RunModalLoop(HWND owner, const bool* done);

// The platform time in milliseconds.
ULONG NowMs();

// ---------------------------------------------------------------------------------------
// The desktop on the screen
// ---------------------------------------------------------------------------------------
// Draws the whole window tree into a grid of the desktop's size.
void ComposeDesktop(screens::CellGrid* grid);

// Composes the desktop and shows it on the screen.
void PresentDesktop();

// Something drawn over the composed desktop (a tracking outline); empty to remove.
void SetDesktopOverlay(std::function<void(screens::CellGrid& grid)> overlay);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_WINDOW_H
