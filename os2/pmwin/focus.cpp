// Focus and activation: WinSetFocus, WinQueryFocus, WinQueryActiveWindow, and the
// object model's focus, activation and capture.
// Leaves out: WM_FOCUSCHANGE, focus locking and the system-modal state.
#include <os2.h>

#include "classes.h"
#include "frame.h"
#include "wm_state.h"

namespace os2 {

// The window with the keyboard focus.
HWND FocusWindow() { return WmRunning() ? Wm().focus : 0; }

// Moves the focus, activating the new focus window's top-level window first.
void SetFocusWindow(HWND hwnd) {
  WmState& s = Wm();
  if (hwnd && !FindWindow(hwnd)) return;
  if (hwnd == HWND_DESKTOP) hwnd = 0;
  if (hwnd) {
    HWND top = TopLevelOf(hwnd);
    if (top && s.active != top) ActivateWindow(top);
  }
  HWND old = s.focus;
  if (old == hwnd) return;
  s.focus = hwnd;
  if (old && FindWindow(old)) WinSendMsg(old, WM_SETFOCUS, MPFROMHWND(hwnd), MPFROMSHORT(FALSE));
  if (hwnd && s.focus == hwnd) {
    WinSendMsg(hwnd, WM_SETFOCUS, MPFROMHWND(old), MPFROMSHORT(TRUE));
  }
}

// The active top-level window.
HWND ActiveWindow() { return WmRunning() ? Wm().active : 0; }

// Deactivates the old top-level window, activates the new one and gives it the focus.
void ActivateWindow(HWND hwnd) {
  WmState& s = Wm();
  if (hwnd && (!FindWindow(hwnd) || TopLevelOf(hwnd) != hwnd)) return;
  HWND old = s.active;
  if (old == hwnd) return;
  if (Window* o = FindWindow(old)) {
    if (s.focus && IsWithin(s.focus, old)) o->last_focus = s.focus;
  }
  s.active = hwnd;
  if (old && FindWindow(old)) {
    WinSendMsg(old, WM_ACTIVATE, MPFROM2SHORT(FALSE, 0), MPFROMHWND(old));
  }
  if (!hwnd || s.active != hwnd) return;
  WinSendMsg(hwnd, WM_ACTIVATE, MPFROM2SHORT(TRUE, 1), MPFROMHWND(hwnd));
  Window* w = FindWindow(hwnd);
  if (!w || s.active != hwnd) return;
  if (s.focus && IsWithin(s.focus, hwnd)) return;
  HWND restore = w->last_focus;
  SetFocusWindow(restore && IsWithin(restore, hwnd) ? restore : hwnd);
}

// Activates the frontmost shown, enabled frame.
void ActivateNextWindow() {
  Window* desktop = FindWindow(HWND_DESKTOP);
  if (!desktop) return;
  for (HWND top : desktop->children) {
    Window* w = FindWindow(top);
    if (w && !w->destroying && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
        IsFrameWindow(top)) {
      ActivateWindow(top);
      return;
    }
  }
  if (Wm().focus && !FindWindow(Wm().focus)) Wm().focus = 0;
}

// The window that has captured the mouse.
HWND CaptureWindow() { return WmRunning() ? Wm().capture : 0; }

// Captures the mouse for a window (0 releases it).
void SetCaptureWindow(HWND hwnd) { Wm().capture = FindWindow(hwnd) ? hwnd : 0; }

}  // namespace os2

// Gives the keyboard focus to a window (activating its frame) or, with 0, to nobody.
BOOL APIENTRY WinSetFocus(HWND /*hwndDesktop*/, HWND hwndSetFocus) {
  if (!os2::WmRunning()) return FALSE;
  if (hwndSetFocus && hwndSetFocus != HWND_DESKTOP && !os2::FindWindow(hwndSetFocus)) {
    return FALSE;
  }
  os2::SetFocusWindow(hwndSetFocus);
  return TRUE;
}

// The window with the keyboard focus.
HWND APIENTRY WinQueryFocus(HWND /*hwndDesktop*/, BOOL /*fLock*/) { return os2::FocusWindow(); }

// The active top-level window.
HWND APIENTRY WinQueryActiveWindow(HWND /*hwndDesktop*/, BOOL /*fLock*/) {
  return os2::ActiveWindow();
}
