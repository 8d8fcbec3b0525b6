// The window manager's session state: everything that WinInitialize creates and
// WinTerminate throws away. Only the files of os2/pmwin include this.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_WM_STATE_H
#define QUANDREL_OS2_PMWIN_PRIVATE_WM_STATE_H

#include <os2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "window.h"
#include "screens/screen.h"

namespace os2 {

struct Timer {
  HWND hwnd = 0;
  USHORT id = 0;
  ULONG period_ms = 0;
  uint64_t due_ms = 0;
};

// Menu mode: which frame's menus are selected, the stop (position along the system
// menu and the bar) and the open pull-downs, outermost first.
struct MenuModeState {
  bool active = false;
  HWND frame = 0;
  int stop = -1;
  std::vector<HWND> open;
  bool dropped = false;  // moving along the bar opens each pull-down
};

// Moving or sizing a frame with the mouse or the keyboard.
struct TrackState {
  bool active = false;
  bool by_mouse = false;
  HWND frame = 0;
  TRACKINFO info = {};
  RECTL start = {0, 0, 0, 0};  // the frame's rectangle in its parent when tracking began
  RECTL rect = {0, 0, 0, 0};   // the tracking rectangle now
  POINTL anchor = {0, 0};      // the pointer when tracking began (desktop)
  LONG key_dx = 0, key_dy = 0; // keyboard moves so far
};

// A press of a mouse button: where it went and when, to tell a double-click.
struct MousePress {
  HWND target = 0;
  int button = 0;
  ULONG at_ms = 0;
};

struct WmState {
  bool queue = false;
  screens::Screen* screen = nullptr;
  screens::DesktopSize desktop;
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::vector<std::unique_ptr<WindowClass>> classes;
  HWND next_handle = 0x00010000;
  std::map<HDC, HWND> dcs;
  HDC next_dc = 0x00D00001;
  std::deque<QMSG> posted;
  std::deque<screens::Event> input;  // taken from the screen, not routed yet (input.h)
  bool slept = false;                // the thread slept (DosSleep) since input was taken
  bool unshown = false;              // a message was handed out since the last present
  std::vector<Timer> timers;
  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  HWND main_frame = 0;               // the first standard frame: gets the screen's Close
  std::vector<HWND> task_list;       // frames with FCF_TASKLIST, in creation order
  bool painting_sync = false;
  POINTL mouse = {0, 0};             // last mouse position, desktop coordinates
  MousePress last_press;             // the last press of a mouse button
  std::function<void(screens::CellGrid&)> overlay;
  screens::CellGrid composed;        // the desktop as last composed, reused by each present
  MenuModeState menu;
  TrackState track;
};

// The session state; valid between WinInitialize and WinTerminate.
WmState& Wm();

// True between WinInitialize and WinTerminate.
bool WmRunning();

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_WM_STATE_H
