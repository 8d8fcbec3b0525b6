// Frame windows inside the window manager: their frame controls and layout, minimizing
// and restoring, the task list. Only os2/pmwin includes this.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_FRAME_H
#define QUANDREL_OS2_PMWIN_PRIVATE_FRAME_H

#include <os2.h>

#include "icon.h"
#include "resource.h"
#include "window.h"

namespace os2 {

struct FrameData : ControlData {
  ULONG fcf = 0;                              // FCF_* flags it was created with
  const AccelTableTemplate* accel = nullptr;  // from the resources, with FS_ACCELTABLE
  bool has_icon = false;
  PointerImage icon;                          // from the resources, with FS_ICON
  bool maximized = false;
  int icon_slot = -1;                         // where the icon sits while minimized
  RECTL restore = {0, 0, 0, 0};               // x, y, cx, cy before minimizing or maximizing
};

// What a frame's decorations take from its rectangle, in pixels.
struct FrameInsets {
  LONG left = 0, right = 0, bottom = 0, top = 0;
};

// The insets of a frame with these parts: a one-cell border, one row for the title bar
// (with the system menu and the buttons), one row for the menu bar, one column for the
// vertical scroll bar, one row for the horizontal one.
FrameInsets InsetsFor(bool border, bool title_row, bool menu, bool vscroll, bool hscroll);

// The insets of an existing frame, from its style and frame controls.
FrameInsets InsetsOf(HWND frame);

// True when hwnd is a frame window (of class WC_FRAME, subclassed or not).
bool IsFrameWindow(HWND hwnd);

// Sets the system menu's items to what the frame's state allows: Restore only when
// minimized or maximized, Size only when normal and sizeable, Minimize only with the
// button and when not minimized. Maximize is left to the program.
void UpdateSystemMenu(HWND frame);

// Minimizes, maximizes or restores a frame (SWP_MINIMIZE, SWP_MAXIMIZE, SWP_RESTORE).
void FrameMinMax(HWND frame, USHORT fs);

// Brings a frame of the task list to the front: restored, shown and activated.
void SwitchToFrame(HWND frame);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_FRAME_H
