// Scroll bars (WC_SCROLLBAR), vertical, one cell wide: the arrows send SB_LINEUP and
// SB_LINEDOWN, the track above and below the slider SB_PAGEUP and SB_PAGEDOWN, each
// followed by SB_ENDSCROLL when the button is released; dragging the slider sends
// SB_SLIDERTRACK, then SB_SLIDERPOSITION and SB_ENDSCROLL. SBM_SETSCROLLBAR and
// SBM_QUERYPOS.
// Leaves out: horizontal scroll bars, auto-repeat while a button is held, keyboard
// control of a scroll bar with the focus, SBM_SETPOS and SBM_QUERYRANGE.
#include <os2.h>

#include <algorithm>

#include "classes.h"
#include "wm_state.h"

namespace os2 {
namespace {

struct ScrollBarData : ControlData {
  SHORT pos = 0;
  SHORT first = 0;
  SHORT last = 0;
  bool dragging = false;
  SHORT drag_pos = 0;
  bool pressed = false;  // a line or page command waits for SB_ENDSCROLL
};

// The range, position and drag state of a scroll bar.
ScrollBarData* DataOf(HWND hwnd) { return ControlDataOf<ScrollBarData>(hwnd); }

// The row of the slider in a bar of rows cells, or -1 when there is no room for it.
int SliderRow(SHORT pos, SHORT first, SHORT last, int rows) {
  int track = rows - 2;
  if (track <= 0) return -1;
  if (last <= first) return 1;
  int span = last - first;
  return 1 + ((pos - first) * (track - 1) * 2 + span) / (2 * span);
}

// The position a slider dragged to row stands for.
SHORT PosOfRow(int row, SHORT first, SHORT last, int rows) {
  int track = rows - 2;
  if (track <= 1 || last <= first) return first;
  int r = std::clamp(row, 1, track);
  int span = last - first;
  return static_cast<SHORT>(first + ((r - 1) * span * 2 + (track - 1)) / (2 * (track - 1)));
}

// Tells the owner of the scroll bar about a scroll command.
void Notify(HWND hwnd, SHORT pos, USHORT cmd) {
  Window* w = FindWindow(hwnd);
  if (!w || !w->owner) return;
  USHORT msg = (w->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  WinSendMsg(w->owner, msg, MPFROMSHORT(w->id), MPFROM2SHORT(pos, cmd));
}

// The cell row of a point of the scroll bar.
int RowAt(HWND hwnd, MPARAM mp1) {
  POINTL pt = {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
  int col = 0, row = 0;
  WindowCellOfPoint(hwnd, pt, &col, &row);
  return row;
}

// The height of the scroll bar in cells.
int RowsOf(HWND hwnd) { return CellsOfRect(DesktopRectOf(hwnd), true).rows; }

}  // namespace

// Scrolls one line for a turn of the mouse wheel.
void ScrollBarWheel(HWND hwnd, bool up) {
  if (!DataOf(hwnd)) return;
  Notify(hwnd, 0, up ? SB_LINEUP : SB_LINEDOWN);
  Notify(hwnd, 0, SB_ENDSCROLL);
}

// The scroll bar's window procedure: SBM_* messages and the mouse.
MRESULT EXPENTRY ScrollBarWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  ScrollBarData* d = DataOf(hwnd);
  switch (msg) {
    case WM_CREATE:
      SetControlData(hwnd, std::make_unique<ScrollBarData>());
      return 0;
    case SBM_SETSCROLLBAR:
      if (!d) return MRFROMSHORT(FALSE);
      d->first = static_cast<SHORT>(SHORT1FROMMP(mp2));
      d->last = static_cast<SHORT>(SHORT2FROMMP(mp2));
      if (d->last < d->first) std::swap(d->first, d->last);
      d->pos = std::clamp(static_cast<SHORT>(SHORT1FROMMP(mp1)), d->first, d->last);
      return MRFROMSHORT(TRUE);
    case SBM_QUERYPOS:
      return d ? MRFROMSHORT(d->pos) : 0;
    case WM_BUTTON1DOWN: {
      if (!d) return 0;
      int rows = RowsOf(hwnd), row = RowAt(hwnd, mp1);
      int slider = SliderRow(d->pos, d->first, d->last, rows);
      SetCaptureWindow(hwnd);
      if (row == slider && slider >= 0) {
        d->dragging = true;
        d->drag_pos = d->pos;
        return 0;
      }
      USHORT cmd = row <= 0                ? SB_LINEUP
                   : row >= rows - 1       ? SB_LINEDOWN
                   : row < slider          ? SB_PAGEUP
                                           : SB_PAGEDOWN;
      d->pressed = true;
      Notify(hwnd, 0, cmd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (d && d->dragging) {
        SHORT pos = PosOfRow(RowAt(hwnd, mp1), d->first, d->last, RowsOf(hwnd));
        if (pos != d->drag_pos) {
          d->drag_pos = pos;
          Notify(hwnd, pos, SB_SLIDERTRACK);
        }
      }
      return 0;
    case WM_BUTTON1UP:
      if (CaptureWindow() == hwnd) SetCaptureWindow(0);
      if (d && d->dragging) {
        d->dragging = false;
        Notify(hwnd, d->drag_pos, SB_SLIDERPOSITION);
        Notify(hwnd, 0, SB_ENDSCROLL);
      } else if (d && d->pressed) {
        d->pressed = false;
        Notify(hwnd, 0, SB_ENDSCROLL);
      }
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Draws the arrows, the track and the slider.
void PaintScrollBar(HWND hwnd, CellCanvas& canvas) {
  ScrollBarData* d = DataOf(hwnd);
  int rows = canvas.rows();
  canvas.Clear(0xB1, kAttrScrollBar);
  if (rows <= 0) return;
  canvas.Put(0, 0, 0x1E, kAttrScrollBar);
  if (rows > 1) canvas.Put(0, rows - 1, 0x1F, kAttrScrollBar);
  if (!d) return;
  SHORT pos = d->dragging ? d->drag_pos : d->pos;
  int slider = SliderRow(pos, d->first, d->last, rows);
  if (slider >= 0) canvas.Put(0, slider, 0xDB, kAttrScrollBar);
}

}  // namespace os2
