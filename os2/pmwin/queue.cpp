// The anchor block and the message queue: WinInitialize, WinTerminate,
// WinQueryAnchorBlock, WinCreateMsgQueue, WinDestroyMsgQueue, WinGetMsg, WinPeekMsg,
// WinDispatchMsg, WinPostMsg, WinSendMsg, WinStartTimer, WinStopTimer, WinGetCurrentTime,
// and the nested modal loop.
// Leaves out: message filters of WinGetMsg (every message qualifies), WM_PAINT and
// WM_TIMER from WinPeekMsg (only WinGetMsg makes them), queue size limits and more than
// one thread.
#include <os2.h>

#include <algorithm>

#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"
#include "classes.h"
#include "input.h"
#include "wm_state.h"

namespace os2 {
namespace {

constexpr HAB kHab = 0x00A00001;
constexpr HMQ kHmq = 0x00B00001;

// The session state, null outside WinInitialize and WinTerminate. Its holder outlives
// static destruction, so that the platform's stop at exit can still end the session.
std::unique_ptr<WmState>& Session() {
  static auto* s = new std::unique_ptr<WmState>;
  return *s;
}

// Shows the desktop before the thread sleeps (DosSleep) or waits.
void PresentHook() {
  if (WmRunning()) PresentDesktop();
}

// Drops the session with every window, class, timer and queued message in it.
void EndSession() { Session().reset(); }

// Notes that the thread slept (DosSleep), so that the keys that piled up meanwhile fold.
void WokeHook() {
  if (WmRunning()) Wm().slept = true;
}

// The session as the platform calls it.
const SessionHooks kSessionHooks = {PresentHook, EndSession, WokeHook};

// The first invalid, shown window of a tree, parents before children, front to back.
HWND FirstInvalid(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w || !(w->style & WS_VISIBLE)) return 0;
  if (w->invalid && hwnd != HWND_DESKTOP) return hwnd;
  for (HWND child : w->children) {
    if (HWND found = FirstInvalid(child)) return found;
  }
  return 0;
}

// The timer that is due soonest, or nullptr.
Timer* NextTimer() {
  Timer* next = nullptr;
  for (Timer& t : Wm().timers) {
    if (!next || t.due_ms < next->due_ms) next = &t;
  }
  return next;
}

// Fills in a message with the time and pointer position of now.
void Stamp(QMSG* q) {
  q->time = NowMs();
  q->ptl = Wm().mouse;
}

// True when a message passes WinPeekMsg's filters: for hwnd_filter (0: any window), for
// it or a window below it; in first..last, both 0 standing for every message.
bool PassesFilter(const QMSG& q, HWND hwnd_filter, USHORT first, USHORT last) {
  if (first != 0 || last != 0) {
    if (q.msg < first || q.msg > last) return false;
  }
  if (hwnd_filter == 0) return true;
  for (HWND h = q.hwnd; h != 0;) {
    if (h == hwnd_filter) return true;
    const Window* w = FindWindow(h);
    h = w ? w->parent : 0;
  }
  return false;
}

// Takes the next message in the order posted, input, paint, timer; false when none is
// ready yet. Kept input is turned into posted messages (or handled by a menu or a
// tracking rectangle) one event at a time, each once the queue is empty. Before a timer
// message, what the messages handed out since the last present changed is shown.
bool TakeReady(QMSG* q) {
  WmState& s = Wm();
  do {
    if (!s.posted.empty()) {
      *q = s.posted.front();
      s.posted.pop_front();
      return true;
    }
  } while (RouteNextInput());
  if (HWND invalid = FirstInvalid(HWND_DESKTOP)) {
    *q = {invalid, WM_PAINT, MPVOID, MPVOID, 0, {0, 0}};
    return true;
  }
  Timer* t = NextTimer();
  uint64_t now = PlatformClock().NowMs();
  if (t && t->due_ms <= now) {
    if (s.unshown) PresentDesktop();
    *q = {t->hwnd, WM_TIMER, MPFROMSHORT(t->id), MPVOID, 0, {0, 0}};
    t->due_ms = now + t->period_ms;
    return true;
  }
  return false;
}

}  // namespace

// The running session.
WmState& Wm() { return *Session(); }

// True while a session runs.
bool WmRunning() { return Session() != nullptr; }

// The platform clock in milliseconds.
ULONG NowMs() { return static_cast<ULONG>(PlatformClock().NowMs()); }

// Appends a message to the queue.
void PostToQueue(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  QMSG q = {hwnd, msg, mp1, mp2, 0, {0, 0}};
  Wm().posted.push_back(q);
}

// Runs a nested message loop with the owner disabled until done or WM_QUIT.
bool RunModalLoop(HWND owner, const bool* done) {
  HWND top = TopLevelOf(owner);
  Window* t = FindWindow(top);
  bool disabled_here = t && !(t->style & WS_DISABLED);
  if (disabled_here) WinEnableWindow(top, FALSE);
  bool quit = false;
  QMSG q;
  while (!*done) {
    if (!WinGetMsg(kHab, &q, 0, 0, 0)) {
      quit = true;
      break;
    }
    WinDispatchMsg(kHab, &q);
  }
  if (disabled_here && FindWindow(top)) {
    WinEnableWindow(top, TRUE);
    // A dialog destroyed inside the loop found its owner still disabled.
    if (!FindWindow(ActiveWindow())) ActivateWindow(top);
  }
  if (quit) WinPostMsg(q.hwnd, WM_QUIT, q.mp1, q.mp2);
  return !quit;
}

}  // namespace os2

using os2::Wm;

// Starts the window manager on the platform's screen.
HAB APIENTRY WinInitialize(USHORT /*fsOptions*/) {
  if (os2::WmRunning()) return 0;
  screens::Screen& screen = os2::PlatformScreen();
  os2::Session() = std::make_unique<os2::WmState>();
  os2::WmState& s = Wm();
  s.screen = &screen;
  s.desktop = screen.Size();
  os2::RegisterPreregisteredClasses();
  os2::CreateRootWindows();
  os2::PlatformSetSessionHooks(&os2::kSessionHooks);
  return os2::kHab;
}

// Ends the window manager: every window, class, timer and queued message is dropped.
BOOL APIENTRY WinTerminate(HAB hab) {
  if (!os2::WmRunning() || hab != os2::kHab) return FALSE;
  os2::PlatformSetSessionHooks(nullptr);
  os2::EndSession();
  return TRUE;
}

// The anchor block of the thread that owns a window: the one anchor block of the session
// for any window that exists, 0 for a handle that names none.
HAB APIENTRY WinQueryAnchorBlock(HWND hwnd) {
  return os2::WmRunning() && os2::FindWindow(hwnd) ? os2::kHab : 0;
}

// Creates the thread's message queue.
HMQ APIENTRY WinCreateMsgQueue(HAB hab, SHORT /*cmsg*/) {
  if (!os2::WmRunning() || hab != os2::kHab || Wm().queue) return 0;
  Wm().queue = true;
  return os2::kHmq;
}

// Destroys the message queue and the messages still in it.
BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq) {
  if (!os2::WmRunning() || hmq != os2::kHmq || !Wm().queue) return FALSE;
  Wm().queue = false;
  Wm().posted.clear();
  return TRUE;
}

// Waits for the next message: posted messages first, then input from the screen, then
// WM_PAINT for an invalid window, then WM_TIMER. The screen's close request goes ahead of
// them all. FALSE when the message is WM_QUIT.
BOOL APIENTRY WinGetMsg(HAB /*hab*/, PQMSG pqmsg, HWND /*hwndFilter*/, USHORT /*msgFilterFirst*/,
                        USHORT /*msgFilterLast*/) {
  if (!os2::WmRunning() || !pqmsg) return FALSE;
  os2::WmState& s = Wm();
  os2::TakeScreenInput();
  while (!os2::TakeReady(pqmsg)) {
    os2::PresentDesktop();
    os2::Timer* next = os2::NextTimer();
    uint64_t now = os2::PlatformClock().NowMs();
    int timeout = -1;
    if (next) timeout = static_cast<int>(next->due_ms > now ? next->due_ms - now : 0);
    screens::Event event;
    if (s.screen->WaitEvent(timeout, &event)) {
      os2::KeepInput(event);
      os2::TakeScreenInput();
    }
  }
  s.unshown = true;
  os2::Stamp(pqmsg);
  os2::DevUpdateAll(os2::PlatformClock().NowMs());
  return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
}

// Looks at the input and the posted messages without waiting and without dispatching, as
// a long operation does between its steps: what the screen has ready is taken, kept keys
// become their messages, and the oldest posted message that passes the filters is copied
// out, and taken out of the queue with PM_REMOVE. FALSE when there is none.
BOOL APIENTRY WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, USHORT msgFilterFirst,
                         USHORT msgFilterLast, USHORT fs) {
  if (!os2::WmRunning() || hab != os2::kHab || !pqmsg) return FALSE;
  os2::TakeScreenInput();
  os2::RouteKeptKeys();
  std::deque<QMSG>& posted = Wm().posted;
  auto it = std::find_if(posted.begin(), posted.end(), [&](const QMSG& q) {
    return os2::PassesFilter(q, hwndFilter, msgFilterFirst, msgFilterLast);
  });
  if (it == posted.end()) return FALSE;
  *pqmsg = *it;
  if (fs & PM_REMOVE) posted.erase(it);
  os2::Stamp(pqmsg);
  return TRUE;
}

// The platform clock in milliseconds, as the messages' time stamps give it.
ULONG APIENTRY WinGetCurrentTime(HAB /*hab*/) { return os2::NowMs(); }

// Hands a message to its window's procedure.
MRESULT APIENTRY WinDispatchMsg(HAB /*hab*/, PQMSG pqmsg) {
  if (!pqmsg || !os2::FindWindow(pqmsg->hwnd)) return 0;
  MRESULT result = WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
  if (pqmsg->msg == WM_PAINT) {
    // A procedure that answers WM_PAINT without painting still validates its window.
    if (os2::Window* w = os2::FindWindow(pqmsg->hwnd)) w->invalid = false;
  }
  return result;
}

// Puts a message at the end of the queue (hwnd 0: a message for the queue itself).
BOOL APIENTRY WinPostMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (!os2::WmRunning()) return FALSE;
  if (hwnd && !os2::FindWindow(hwnd)) return FALSE;
  os2::PostToQueue(hwnd, msg, mp1, mp2);
  return TRUE;
}

// Calls a window's procedure at once and answers its result.
MRESULT APIENTRY WinSendMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  os2::Window* w = os2::FindWindow(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, mp1, mp2);
}

// Starts a timer of a window, or restarts its period when it runs already.
USHORT APIENTRY WinStartTimer(HAB /*hab*/, HWND hwnd, USHORT idTimer, USHORT dtTimeout) {
  if (!os2::WmRunning() || (hwnd && !os2::FindWindow(hwnd))) return 0;
  os2::WmState& s = Wm();
  ULONG period = std::max<ULONG>(dtTimeout, 1);
  uint64_t due = os2::PlatformClock().NowMs() + period;
  for (os2::Timer& t : s.timers) {
    if (t.hwnd == hwnd && t.id == idTimer) {
      t.period_ms = period;
      t.due_ms = due;
      return idTimer;
    }
  }
  s.timers.push_back({hwnd, idTimer, period, due});
  return idTimer;
}

// Stops a timer; FALSE when it was not running.
BOOL APIENTRY WinStopTimer(HAB /*hab*/, HWND hwnd, USHORT idTimer) {
  if (!os2::WmRunning()) return FALSE;
  auto& t = Wm().timers;
  auto it = std::find_if(t.begin(), t.end(),
                         [&](const os2::Timer& x) { return x.hwnd == hwnd && x.id == idTimer; });
  if (it == t.end()) return FALSE;
  t.erase(it);
  return TRUE;
}
