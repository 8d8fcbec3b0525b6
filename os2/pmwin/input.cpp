// Input from the screen turned into messages: keys to the focus window as WM_CHAR,
// the screen's close request as WM_CLOSE to the main frame, size changes to the desktop.
#include <os2.h>

#include "os2/pmwin/classes.h"
#include "os2/pmwin/wm_state.h"

namespace os2 {
namespace {

// Posts WM_CHAR for a keystroke to the focus window (or the active window).
void RouteKey(const screens::KeyInput& key) {
  HWND target = FocusWindow() ? FocusWindow() : ActiveWindow();
  if (!target || !IsEnabledForInput(target)) return;
  USHORT fs = key.flags;
  MPARAM mp1 = MPFROMLONG(static_cast<ULONG>(fs) | (static_cast<ULONG>(key.repeat) << 16) |
                          (static_cast<ULONG>(key.scan) << 24));
  PostToQueue(target, WM_CHAR, mp1, MPFROM2SHORT(key.ch, key.vk));
}

}  // namespace

void RouteInput(const screens::Event& event) {
  WmState& s = Wm();
  switch (event.kind) {
    case screens::Event::Kind::Key:
      RouteKey(event.key);
      break;
    case screens::Event::Kind::Mouse:
      break;
    case screens::Event::Kind::Resize:
      ResizeDesktop(s.screen->Size());
      break;
    case screens::Event::Kind::Close: {
      HWND target = s.main_frame ? s.main_frame : s.active;
      if (target) {
        PostToQueue(target, WM_CLOSE, MPVOID, MPVOID);
      } else {
        PostToQueue(0, WM_QUIT, MPVOID, MPVOID);
      }
      break;
    }
  }
}

}  // namespace os2
