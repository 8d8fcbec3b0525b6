// Moving and sizing a frame with the mouse or the keyboard: the tracking rectangle.
// Only os2/pmwin includes this.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_TRACK_H
#define QUANDREL_OS2_PMWIN_PRIVATE_TRACK_H

#include <os2.h>

#include "screens/screen.h"

namespace os2 {

// The tracking rectangle after the pointer (or the arrow keys) moved by (dx, dy) pixels
// from where tracking began: the whole rectangle for TF_MOVE, else the edges that fs
// names; with TF_GRID the move is rounded to the grid; the size stays within the
// minimum and maximum track sizes, the opposite edge holding still.
RECTL TrackRect(const TRACKINFO& info, const RECTL& start, LONG dx, LONG dy);

// Starts tracking a frame: asks it WM_QUERYTRACKINFO with fs and tracks only when it
// answers TRUE. by_mouse tracking follows the pointer from anchor (desktop) until the
// button is released; keyboard tracking moves by steps until Enter (Escape cancels).
bool StartTracking(HWND frame, USHORT fs, bool by_mouse, POINTL anchor);

// True while a frame is being tracked.
bool TrackingActive();

// Input while tracking.
void TrackKey(const screens::KeyInput& key);
void TrackMouse(const screens::MouseInput& mouse, POINTL desktop_pt);

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_TRACK_H
