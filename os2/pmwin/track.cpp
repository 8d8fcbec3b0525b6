// Tracking: the frame's moving and sizing rectangle, drawn as an outline over the
// desktop and applied with WinSetWindowPos when it ends.
// Leaves out: WinTrackRect itself, TF_SETPOINTERPOS and the boundary flags.
#include "track.h"

#include <algorithm>

#include "classes.h"
#include "wm_state.h"

namespace os2 {
namespace {

// d rounded to the nearest multiple of grid (halves away from zero).
LONG Snap(LONG d, LONG grid) {
  if (grid <= 1) return d;
  LONG steps = d >= 0 ? (d + grid / 2) / grid : -((-d + grid / 2) / grid);
  return steps * grid;
}

// The keyboard step of one arrow key: the keyboard step, a whole number of grid steps.
LONG KeyStep(LONG keyboard, LONG grid, bool on_grid) {
  if (keyboard <= 0) keyboard = kCellPx;
  if (!on_grid || grid <= 1) return keyboard;
  return std::max<LONG>(1, keyboard / grid) * grid;
}

// Draws the tracking rectangle's outline over the desktop.
void DrawOutline(screens::CellGrid& grid) {
  const TrackState& t = Wm().track;
  POINTL origin = WindowToDesktop(FindWindow(t.frame)->parent, {0, 0});
  RECTL r = {t.rect.xLeft + origin.x, t.rect.yBottom + origin.y, t.rect.xRight + origin.x,
             t.rect.yTop + origin.y};
  CellRect cells = CellsOfRect(r, true);
  CellCanvas canvas(&grid, cells, {0, 0, grid.cols, grid.rows});
  canvas.Box(0, 0, cells.cols, cells.rows, BoxLine::Single, kAttrTrackFrame);
}

// Ends tracking; applies the rectangle unless cancelled.
void EndTracking(bool apply) {
  TrackState t = Wm().track;
  Wm().track = TrackState{};
  SetDesktopOverlay(nullptr);
  if (CaptureWindow() == t.frame) SetCaptureWindow(0);
  if (!apply || !FindWindow(t.frame)) return;
  const RECTL& r = t.rect;
  USHORT fs = 0;
  if (r.xLeft != t.start.xLeft || r.yBottom != t.start.yBottom) fs |= SWP_MOVE;
  if (r.xRight - r.xLeft != t.start.xRight - t.start.xLeft ||
      r.yTop - r.yBottom != t.start.yTop - t.start.yBottom) {
    fs |= SWP_SIZE;
  }
  if (fs) {
    WinSetWindowPos(t.frame, 0, static_cast<SHORT>(r.xLeft), static_cast<SHORT>(r.yBottom),
                    static_cast<SHORT>(r.xRight - r.xLeft), static_cast<SHORT>(r.yTop - r.yBottom),
                    fs);
  }
}

// Moves the tracking rectangle to the given total move.
void TrackTo(LONG dx, LONG dy) {
  TrackState& t = Wm().track;
  t.rect = TrackRect(t.info, t.start, dx, dy);
}

}  // namespace

// Moves the tracked edges, on the grid, within the track sizes.
RECTL TrackRect(const TRACKINFO& info, const RECTL& start, LONG dx, LONG dy) {
  if (info.fs & TF_GRID) {
    dx = Snap(dx, info.cxGrid);
    dy = Snap(dy, info.cyGrid);
  }
  RECTL r = start;
  if ((info.fs & TF_MOVE) == TF_MOVE) {
    r.xLeft += dx;
    r.xRight += dx;
    r.yBottom += dy;
    r.yTop += dy;
    return r;
  }
  if (info.fs & TF_LEFT) r.xLeft += dx;
  if (info.fs & TF_RIGHT) r.xRight += dx;
  if (info.fs & TF_BOTTOM) r.yBottom += dy;
  if (info.fs & TF_TOP) r.yTop += dy;
  LONG cx = std::clamp(r.xRight - r.xLeft, info.ptlMinTrackSize.x,
                       std::max(info.ptlMinTrackSize.x, info.ptlMaxTrackSize.x));
  LONG cy = std::clamp(r.yTop - r.yBottom, info.ptlMinTrackSize.y,
                       std::max(info.ptlMinTrackSize.y, info.ptlMaxTrackSize.y));
  if (info.fs & TF_LEFT) {
    r.xLeft = r.xRight - cx;
  } else {
    r.xRight = r.xLeft + cx;
  }
  if (info.fs & TF_BOTTOM) {
    r.yBottom = r.yTop - cy;
  } else {
    r.yTop = r.yBottom + cy;
  }
  return r;
}

// Asks the frame for its tracking limits and starts tracking.
bool StartTracking(HWND frame, USHORT fs, bool by_mouse, POINTL anchor) {
  Window* w = FindWindow(frame);
  if (!w || TrackingActive()) return false;
  TRACKINFO info = {};
  if (!WinSendMsg(frame, WM_QUERYTRACKINFO, MPFROMSHORT(fs), MPFROMP(&info))) return false;
  w = FindWindow(frame);
  if (!w) return false;
  TrackState& t = Wm().track;
  t.active = true;
  t.by_mouse = by_mouse;
  t.frame = frame;
  t.info = info;
  t.start = {w->x, w->y, w->x + w->cx, w->y + w->cy};
  t.rect = t.start;
  t.anchor = anchor;
  if (by_mouse) SetCaptureWindow(frame);
  SetDesktopOverlay(DrawOutline);
  return true;
}

// True while a frame is tracked.
bool TrackingActive() { return WmRunning() && Wm().track.active; }

// Arrow keys move the tracked edges by one step; Enter ends, Escape cancels.
void TrackKey(const screens::KeyInput& key) {
  TrackState& t = Wm().track;
  if ((key.flags & KC_KEYUP) || !(key.flags & KC_VIRTUALKEY)) return;
  bool grid = (t.info.fs & TF_GRID) != 0;
  LONG sx = KeyStep(t.info.cxKeyboard, t.info.cxGrid, grid);
  LONG sy = KeyStep(t.info.cyKeyboard, t.info.cyGrid, grid);
  switch (key.vk) {
    case VK_LEFT:
      t.key_dx -= sx;
      break;
    case VK_RIGHT:
      t.key_dx += sx;
      break;
    case VK_UP:
      t.key_dy += sy;
      break;
    case VK_DOWN:
      t.key_dy -= sy;
      break;
    case VK_ENTER:
    case VK_NEWLINE:
      EndTracking(true);
      return;
    case VK_ESC:
      EndTracking(false);
      return;
    default:
      return;
  }
  TrackTo(t.key_dx, t.key_dy);
  // The rectangle stays where the limits hold it, so keys beyond a limit do not pile up.
  t.key_dx = (t.info.fs & TF_RIGHT) || (t.info.fs & TF_MOVE) == TF_MOVE
                 ? t.rect.xRight - t.start.xRight
                 : t.rect.xLeft - t.start.xLeft;
  t.key_dy = (t.info.fs & TF_TOP) || (t.info.fs & TF_MOVE) == TF_MOVE
                 ? t.rect.yTop - t.start.yTop
                 : t.rect.yBottom - t.start.yBottom;
}

// The pointer moves the tracked edges; releasing the button ends tracking.
void TrackMouse(const screens::MouseInput& mouse, POINTL pt) {
  TrackState& t = Wm().track;
  if (t.by_mouse) TrackTo(pt.x - t.anchor.x, pt.y - t.anchor.y);
  if (mouse.action == screens::MouseInput::Action::Release) EndTracking(true);
}

}  // namespace os2
