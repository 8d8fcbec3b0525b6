// The preregistered classes (the window manager's frame, title bar, menu and scroll bar,
// and the dialog controls static, push button and entry field) and the session helpers
// that tie the files of os2/pmwin together. Only os2/pmwin includes this.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_CLASSES_H
#define QUANDREL_OS2_PMWIN_PRIVATE_CLASSES_H

#include <os2.h>

#include "window.h"
#include "screens/screen.h"

namespace os2 {

// Window procedures and cell painters of the preregistered classes (the frame's procedure,
// FrameWndProc, is in window.h).
MRESULT EXPENTRY TitleBarWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY MenuWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY ScrollBarWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY StaticWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY ButtonWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY EntryFieldWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
void PaintFrame(HWND hwnd, CellCanvas& canvas);
void PaintTitleBar(HWND hwnd, CellCanvas& canvas);
void PaintMenu(HWND hwnd, CellCanvas& canvas);
void PaintScrollBar(HWND hwnd, CellCanvas& canvas);
void PaintStatic(HWND hwnd, CellCanvas& canvas);
void PaintButton(HWND hwnd, CellCanvas& canvas);
void PaintEntryField(HWND hwnd, CellCanvas& canvas);

// Sends a scroll bar's owner one line up or down and the end of scrolling (the wheel).
void ScrollBarWheel(HWND scroll_bar, bool up);

// Preregisters the classes above in the session (every WinInitialize does).
void RegisterPreregisteredClasses();

// Creates the desktop's record and the root of object windows.
void CreateRootWindows();

// Keeps the desktop's record the size of the screen and moves the top-level windows
// inward onto it (one larger than the desktop keeps its top-left corner on it).
void ResizeDesktop(const screens::DesktopSize& size);

// Appends a message to the queue.
void PostToQueue(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// Activates the frontmost visible, enabled top-level window, if any.
void ActivateNextWindow();

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_CLASSES_H
