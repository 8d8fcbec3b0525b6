// Input from the screen turned into messages (input.h). A key goes, in this order, to a
// frame being tracked, to menu mode, to the accelerators of the active frame (its own
// table, then, with a system menu, the window manager's), to the menu keys (Alt alone,
// Alt+Space and Alt+minus open the system menu, Alt+letter a bar item), and last as
// WM_CHAR to the focus window. The mouse goes to a tracked frame, to the capture window,
// or to the enabled window under it; a press activates the frame it falls on, and a second
// press of button 1 on a minimized frame within the double-click time is WM_BUTTON1DBLCLK
// (ending the system menu that the first press opened). The screen's close request becomes
// WM_CLOSE to the main frame, ahead of everything queued. A long operation's peek at the
// input (WinPeekMsg) turns kept keys into their messages only, accelerators and WM_CHAR.
// Leaves out: double-clicks on anything but minimized frames (a second press there is
// another WM_BUTTON1DOWN).
#include <os2.h>

#include "input.h"

#include <algorithm>
#include <cctype>

#include "accel.h"
#include "classes.h"
#include "frame.h"
#include "menu.h"
#include "menu_mode.h"
#include "track.h"
#include "wm_state.h"

namespace os2 {
namespace {

// Turns a keystroke into WM_COMMAND or WM_SYSCOMMAND through one accelerator table of a
// frame; a command that is a disabled item of the frame's menus is swallowed.
bool Translate(HWND frame, const AccelTableTemplate* table, const screens::KeyInput& key) {
  if (!table) return false;
  int i = MatchAccel(table->entries, table->count, key);
  if (i < 0) return false;
  const AccelTemplate& e = table->entries[i];
  if (IsMenuCommandDisabled(frame, e.cmd)) return true;
  USHORT msg = (e.fs & AF_SYSCOMMAND) ? WM_SYSCOMMAND : WM_COMMAND;
  PostToQueue(frame, msg, MPFROMSHORT(e.cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
  return true;
}

// The menu keys of a frame; true when the key opened a menu.
bool MenuKeys(HWND frame, const screens::KeyInput& key) {
  bool alt = key.flags & KC_ALT;
  bool lone_alt = (key.flags & KC_VIRTUALKEY) && key.vk == VK_ALT && (key.flags & KC_LONEKEY);
  bool alt_space = alt && (((key.flags & KC_CHAR) && key.ch == ' ') ||
                           ((key.flags & KC_VIRTUALKEY) && key.vk == VK_SPACE));
  bool alt_minus = alt && (key.flags & KC_CHAR) && key.ch == '-';
  if (lone_alt) return SelectMenuBar(frame);
  if (alt_space || alt_minus) {
    if (!WinWindowFromID(frame, FID_SYSMENU)) return false;
    OpenSystemMenu(frame);
    return true;
  }
  if (alt && !(key.flags & KC_KEYUP) && (key.flags & KC_CHAR) && std::isalnum(key.ch)) {
    return OpenBarByMnemonic(frame, static_cast<char>(key.ch));
  }
  return false;
}

// Posts WM_CHAR for a keystroke to the focus window (or the active window).
void PostChar(const screens::KeyInput& key) {
  HWND target = FocusWindow() ? FocusWindow() : ActiveWindow();
  if (!target || !IsEnabledForInput(target)) return;
  MPARAM mp1 = MPFROMLONG(static_cast<ULONG>(key.flags) | (static_cast<ULONG>(key.repeat) << 16) |
                          (static_cast<ULONG>(key.scan) << 24));
  PostToQueue(target, WM_CHAR, mp1, MPFROM2SHORT(key.ch, key.vk));
}

// How far a keystroke is handled: all the way, or only into a message (an accelerator's
// command or WM_CHAR), without a tracked frame, menu mode or the menu keys seeing it.
enum class KeyRoute { kFull, kMessageOnly };

// Hands one keystroke on.
void RouteKey(const screens::KeyInput& key, KeyRoute route) {
  const bool full = route == KeyRoute::kFull;
  if (full && TrackingActive()) {
    TrackKey(key);
    return;
  }
  if (full && MenuModeActive()) {
    MenuModeKey(key);
    return;
  }
  HWND active = ActiveWindow();
  if (active && IsFrameWindow(active) && IsEnabledForInput(active)) {
    FrameData* fd = ControlDataOf<FrameData>(active);
    if (fd && Translate(active, fd->accel, key)) return;
    bool sys_menu = WinWindowFromID(active, FID_SYSMENU) != 0;
    if (sys_menu && Translate(active, &SystemAccelTable(), key)) return;
    if (full && MenuKeys(active, key)) return;
  }
  PostChar(key);
}

// The frontmost shown window under a desktop cell, searched below parent; 0 when none.
HWND HitTest(HWND parent, int col, int row) {
  Window* p = FindWindow(parent);
  if (!p) return 0;
  for (HWND child : p->children) {
    Window* w = FindWindow(child);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    if (!CellsOfRect(DesktopRectOf(child), true).contains(col, row)) continue;
    if (w->style & WS_MINIMIZED) return child;
    HWND deeper = HitTest(child, col, row);
    return deeper ? deeper : child;
  }
  return 0;
}

// The longest time between two presses of a double-click.
constexpr ULONG kDoubleClickMs = 500;

// True when press makes a double-click with the press before it: both of button 1 on the
// same window, within the double-click time.
bool IsDoubleClick(const MousePress& before, const MousePress& press) {
  return press.button == 1 && before.button == 1 && before.target == press.target &&
         press.at_ms - before.at_ms <= kDoubleClickMs;
}

// The button message of a mouse event, or 0.
USHORT ButtonMessage(const screens::MouseInput& m) {
  using Action = screens::MouseInput::Action;
  if (m.action == Action::Move) return WM_MOUSEMOVE;
  bool press = m.action == Action::Press;
  if (m.button == 1) return press ? WM_BUTTON1DOWN : WM_BUTTON1UP;
  if (m.button == 2) return press ? WM_BUTTON2DOWN : WM_BUTTON2UP;
  return 0;
}

// Hands one mouse event on.
void RouteMouse(const screens::MouseInput& m) {
  using Action = screens::MouseInput::Action;
  WmState& s = Wm();
  POINTL pt = {m.x, s.desktop.height_px - 1 - m.y};
  s.mouse = pt;
  if (TrackingActive()) {
    TrackMouse(m, pt);
    return;
  }
  int col = 0, row = 0;
  CellOfPoint(pt, &col, &row);
  HWND target = s.capture ? s.capture : HitTest(HWND_DESKTOP, col, row);
  bool press = m.action == Action::Press;
  if (press) {
    MousePress before = s.last_press;
    s.last_press = {target, m.button, NowMs()};
    const Window* w = FindWindow(target);
    if (w && (w->style & WS_MINIMIZED) && IsDoubleClick(before, s.last_press)) {
      s.last_press = {};  // a third press starts again
      if (MenuModeActive()) EndMenuMode();
      POINTL local = DesktopToWindow(target, pt);
      PostToQueue(target, WM_BUTTON1DBLCLK, MPFROM2SHORT(local.x, local.y), MPFROM2SHORT(0, 0));
      return;
    }
  }
  if (MenuModeActive() && press && !IsMenuModeWindow(target)) {
    EndMenuMode();
    return;
  }
  if (!target || !IsEnabledForInput(target)) return;
  HWND top = TopLevelOf(target);
  if (press && !s.capture && IsFrameWindow(top) && top != ActiveWindow()) {
    BringToFront(top);
    ActivateWindow(top);
  }
  if (m.action == Action::WheelUp || m.action == Action::WheelDown) {
    if (HWND bar = WinWindowFromID(top, FID_VERTSCROLL)) {
      ScrollBarWheel(bar, m.action == Action::WheelUp);
    }
    return;
  }
  USHORT msg = ButtonMessage(m);
  if (!msg) return;
  POINTL local = DesktopToWindow(target, pt);
  PostToQueue(target, msg, MPFROM2SHORT(local.x, local.y), MPFROM2SHORT(0, 0));
}

// Answers the screen's close request ahead of everything queued: WM_CLOSE to the main
// frame, or WM_QUIT when there is none.
void RequestClose() {
  WmState& s = Wm();
  USHORT msg = s.main_frame ? WM_CLOSE : WM_QUIT;
  s.posted.push_front({s.main_frame, msg, MPVOID, MPVOID, 0, {0, 0}});
}

// Hands one screen event to the key, mouse, size or close handling.
void RouteInput(const screens::Event& event) {
  switch (event.kind) {
    case screens::Event::Kind::Key:
      RouteKey(event.key, KeyRoute::kFull);
      break;
    case screens::Event::Kind::Mouse:
      RouteMouse(event.mouse);
      break;
    case screens::Event::Kind::Resize:
      ResizeDesktop(Wm().screen->Size());
      break;
    case screens::Event::Kind::Close:
      RequestClose();
      break;
  }
}

// Shift, Ctrl and Alt: the shift state that a run of one key keeps.
constexpr uint16_t kShiftState = KC_SHIFT | KC_CTRL | KC_ALT;

// True for a press of PgUp, PgDn, End, Home or an arrow (VK_PAGEUP to VK_DOWN).
bool IsNavigationPress(const screens::Event& e) {
  const screens::KeyInput& k = e.key;
  return e.kind == screens::Event::Kind::Key && (k.flags & KC_VIRTUALKEY) &&
         !(k.flags & KC_KEYUP) && k.vk >= VK_PAGEUP && k.vk <= VK_DOWN;
}

// True when e presses the key of press again, in the same shift state.
bool PressesAgain(const screens::Event& e, const screens::KeyInput& press) {
  return IsNavigationPress(e) && e.key.vk == press.vk &&
         (e.key.flags & kShiftState) == (press.flags & kShiftState);
}

// True when e releases the key of press.
bool Releases(const screens::Event& e, const screens::KeyInput& press) {
  return e.kind == screens::Event::Kind::Key && (e.key.flags & KC_VIRTUALKEY) &&
         (e.key.flags & KC_KEYUP) && e.key.vk == press.vk;
}

// True when keys go to the client window of the active frame: no frame is tracked, no
// menu is open and the focus is on the client, not in a dialog.
bool KeysGoToAClient() {
  if (TrackingActive() || MenuModeActive()) return false;
  HWND active = ActiveWindow();
  HWND focus = FocusWindow();
  return focus && active && IsFrameWindow(active) && focus == WinWindowFromID(active, FID_CLIENT);
}

}  // namespace

// Takes what the screen has ready and folds the keys that piled up during a sleep.
void TakeScreenInput() {
  WmState& s = Wm();
  screens::Event event;
  while (s.screen->WaitEvent(0, &event)) KeepInput(event);
  if (s.slept) {
    s.slept = false;
    if (KeysGoToAClient()) FoldHeadRun(&s.input);
  }
}

// Keeps an event for its turn; a close request takes effect at once.
void KeepInput(const screens::Event& event) {
  if (event.kind == screens::Event::Kind::Close) {
    RouteInput(event);
  } else {
    Wm().input.push_back(event);
  }
}

// Routes the oldest kept event, if any.
bool RouteNextInput() {
  WmState& s = Wm();
  if (s.input.empty()) return false;
  screens::Event event = s.input.front();
  s.input.pop_front();
  RouteInput(event);
  return true;
}

// Posts the messages of every kept keystroke, oldest first; the other events stay kept.
void RouteKeptKeys() {
  std::deque<screens::Event>& input = Wm().input;
  std::deque<screens::Event> others;
  for (const screens::Event& event : input) {
    if (event.kind == screens::Event::Kind::Key) {
      RouteKey(event.key, KeyRoute::kMessageOnly);
    } else {
      others.push_back(event);
    }
  }
  input = std::move(others);
}

// Folds the run of one navigation key at the head of events.
void FoldHeadRun(std::deque<screens::Event>* events) {
  if (events->empty() || !IsNavigationPress(events->front())) return;
  screens::Event folded = events->front();
  unsigned count = folded.key.repeat;
  size_t end = 1;
  for (; end < events->size(); ++end) {
    const screens::Event& e = (*events)[end];
    if (PressesAgain(e, folded.key)) {
      count += e.key.repeat;
    } else if (!Releases(e, folded.key)) {
      break;
    }
  }
  screens::Event last = (*events)[end - 1];
  events->erase(events->begin(), events->begin() + static_cast<std::ptrdiff_t>(end));
  if (Releases(last, folded.key)) events->push_front(last);
  folded.key.repeat = static_cast<uint8_t>(std::min(count, 255u));
  events->push_front(folded);
}

}  // namespace os2
